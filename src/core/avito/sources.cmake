target_sources(quillo_core PRIVATE
  core/json/json_util.cpp core/json/json_util.h
  core/avito/http.cpp core/avito/http.h
  core/avito/auth_events.cpp core/avito/auth_events.h
  core/avito/auth_api.cpp core/avito/auth_api.h
  core/avito/messenger_types.h
  core/avito/messenger_paths.h
  core/avito/messenger_api.cpp core/avito/messenger_api.h
  core/avito/messenger_media.cpp core/avito/messenger_media.h
  core/avito/transfer.h
  core/avito/items_api.cpp core/avito/items_api.h
  core/avito/wallet_api.cpp core/avito/wallet_api.h
)
