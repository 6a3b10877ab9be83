# Reports: chat statistics, wallet analytics and the user profile.
target_sources(quillo_ui PRIVATE
  features/reports/routes.cpp
  features/reports/statistics_screen.cpp features/reports/statistics_screen.h
  features/reports/wallet_view.cpp features/reports/wallet_view.h
  features/reports/wallet_screen.cpp features/reports/wallet_screen.h
  features/reports/analytics_screen.cpp features/reports/analytics_screen.h
  features/reports/profile_screen.cpp features/reports/profile_screen.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/reports/StatisticsScreen.qml
  features/reports/AnalyticsScreen.qml
  features/reports/UserProfileScreen.qml
  features/reports/CountCard.qml
  features/reports/ActivityBar.qml
  features/reports/DateRangeDialog.qml
  features/reports/OperationRow.qml
  features/reports/WalletCard.qml
  features/reports/SpendingChart.qml
  features/reports/ResponseTimeSection.qml
)
