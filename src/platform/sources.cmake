# Data protection for the preferences store and the saved-accounts vault on top of it.
target_sources(quillo_platform PRIVATE
  platform/data_protection.cpp platform/data_protection.h
  platform/account_vault.cpp platform/account_vault.h
  platform/single_instance.cpp platform/single_instance.h
  platform/autostart.cpp platform/autostart.h
  platform/system_tray.cpp platform/system_tray.h
)
# The tray's presence is a widgets question.
target_link_libraries(quillo_platform PRIVATE Qt6::Widgets)
if(WIN32)
  target_link_libraries(quillo_platform PRIVATE crypt32)
else()
  target_sources(quillo_platform PRIVATE platform/key_store.cpp platform/key_store.h)
endif()
