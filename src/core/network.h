#pragma once

class QNetworkAccessManager;

// The one process-wide network manager: keeps connections alive between the many
// requests screens make in a row. Lives on the UI thread for the whole run.
QNetworkAccessManager& networkManager();
