# Splash, onboarding and the pages for locations without a screen.
target_sources(quillo_ui PRIVATE features/shell/routes.cpp features/shell/splash_screen.cpp features/shell/splash_screen.h
  features/shell/splash_art.cpp features/shell/splash_art.h)
qt_target_qml_sources(quillo_ui QML_FILES
  features/shell/SplashScreen.qml
  features/shell/OnboardingScreen.qml
  features/shell/NotFoundScreen.qml
)
