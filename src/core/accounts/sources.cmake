target_sources(quillo_core PRIVATE core/accounts/account_record.cpp core/accounts/account_record.h)
