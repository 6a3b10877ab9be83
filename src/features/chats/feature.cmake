# One account's chat list and one conversation.
target_sources(quillo_ui PRIVATE
  features/chats/routes.cpp
  features/chats/chat_record.cpp features/chats/chat_record.h
  features/chats/chat_list_model.cpp features/chats/chat_list_model.h
  features/chats/chat_list_screen.cpp features/chats/chat_list_screen.h
  features/chats/message_list_model.cpp features/chats/message_list_model.h
  features/chats/chat_screen.cpp features/chats/chat_screen.h
  features/chats/chat_composer.cpp features/chats/chat_composer.h
  features/chats/chat_find.cpp features/chats/chat_find.h
  features/chats/chat_pane.cpp features/chats/chat_pane.h
  features/chats/awaiting_reply.cpp features/chats/awaiting_reply.h
  features/chats/quick_replies.cpp features/chats/quick_replies.h
  features/chats/voice_player.cpp features/chats/voice_player.h
  features/chats/chat_settings.cpp features/chats/chat_settings.h
  features/chats/chat_switcher.cpp features/chats/chat_switcher.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/chats/ChatListScreen.qml
  features/chats/ChatCard.qml
  features/chats/ProductBox.qml
  features/chats/ChatSearchBar.qml
  features/chats/ChatFilterMenu.qml
  features/chats/ChatScreen.qml
  features/chats/ChatHeader.qml
  features/chats/ChatStrip.qml
  features/chats/MessageBubble.qml
  features/chats/ChatInputBar.qml
  features/chats/WholeTextView.qml
  features/chats/ChatPaneView.qml
  features/chats/QuickRepliesSection.qml
  features/chats/ChatListKeys.qml
  features/chats/NewMessagesChip.qml
  features/chats/PhotoPreviewDialog.qml
  features/chats/ChatSwitcher.qml
)
