# The inbox: the chats of every account in one list.
target_sources(quillo_ui PRIVATE
  features/inbox/routes.cpp
  features/inbox/account_pool.cpp features/inbox/account_pool.h
  features/inbox/inbox_accounts.cpp features/inbox/inbox_accounts.h
  features/inbox/all_chats_screen.cpp features/inbox/all_chats_screen.h
  features/inbox/chat_list_follower.cpp features/inbox/chat_list_follower.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/inbox/AllChatsScreen.qml
  features/inbox/LoadMoreFooter.qml
)
