#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

// The saved-accounts list in the preferences store: one text value under "saved_accounts",
// holding the JSON of the list protected by DataProtection.
inline constexpr char kSavedAccountsKey[] = "saved_accounts";

// nullopt when nothing was ever saved. A value stored as plain JSON before protection
// existed comes back as it is (the next write protects it). Throws Exception when a
// protected value cannot be opened; the stored value is left untouched.
QCoro::Task<std::optional<QByteArray>> readSavedAccounts();

// Protects json, stores it and flushes the store; throws Exception on failure.
QCoro::Task<> writeSavedAccounts(QByteArray json);
