# Personal authorization: the service of one opening and the screen.
target_sources(quillo_ui PRIVATE
  features/oauth/routes.cpp
  features/oauth/oauth_service.cpp features/oauth/oauth_service.h
  features/oauth/oauth_screen.cpp features/oauth/oauth_screen.h
  features/oauth/personal_binding.cpp features/oauth/personal_binding.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/oauth/OAuthScreen.qml
)
