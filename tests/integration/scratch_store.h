#pragma once

#include "core/sync_wait.h"
#include "services/store_service.h"

#include <QTemporaryDir>

// The program's local store in a folder of its own (key file beside it, no keyring), closed
// when it goes.
struct ScratchStore {
    QTemporaryDir dir;

    ~ScratchStore() { StoreService::instance().close(); }
    // Opens it as a start of the program does: again after close(), the same file.
    LocalStore::OpenStatus open() {
        store::KeyOptions key;
        key.keyringEnabled = false;
        key.keyFilePath = dir.filePath("store.key");
        return syncWait(StoreService::instance().open(dir.path(), key)).status;
    }
    void close() { StoreService::instance().close(); }
};
