# The search across every account's stored chats and messages (Ctrl+K, the hub's button).
target_sources(quillo_ui PRIVATE
  features/search/search_hit_model.cpp features/search/search_hit_model.h
  features/search/store_search.cpp features/search/store_search.h
  features/search/global_search.cpp features/search/global_search.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/search/SearchDialog.qml
  features/search/SearchHitRow.qml
)
