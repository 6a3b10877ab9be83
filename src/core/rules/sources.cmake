target_sources(quillo_core PRIVATE
  core/rules/record_access.cpp core/rules/record_access.h
  core/rules/chat_rules.cpp core/rules/chat_rules.h
  core/rules/message_content.cpp core/rules/message_content.h
  core/rules/chat_time.cpp core/rules/chat_time.h
  core/rules/chat_filter.cpp core/rules/chat_filter.h
  core/rules/chat_row.cpp core/rules/chat_row.h
  core/rules/key_search.cpp core/rules/key_search.h
  core/rules/shared_chat.h core/rules/row_index.h
  core/rules/message_records.cpp core/rules/message_records.h
  core/rules/listing_rules.cpp core/rules/listing_rules.h
  core/rules/conversation.cpp core/rules/conversation.h
  core/rules/report_rules.cpp core/rules/report_rules.h
  core/rules/formats.cpp core/rules/formats.h
  core/rules/chat_switch.cpp core/rules/chat_switch.h
  core/rules/spoken_text.cpp core/rules/spoken_text.h
  core/rules/response_times.cpp core/rules/response_times.h
)
