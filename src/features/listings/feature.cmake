# The seller's listings: list, statistics, editor and promotion.
target_sources(quillo_ui PRIVATE
  features/listings/routes.cpp
  features/listings/item_list_model.cpp features/listings/item_list_model.h
  features/listings/items_screen.cpp features/listings/items_screen.h
  features/listings/listing_header.cpp features/listings/listing_header.h
  features/listings/item_stats_screen.cpp features/listings/item_stats_screen.h
  features/listings/promotion_screen.cpp features/listings/promotion_screen.h
  features/listings/draft_store.cpp features/listings/draft_store.h
  features/listings/create_item_screen.cpp features/listings/create_item_screen.h
)
qt_target_qml_sources(quillo_ui QML_FILES
  features/listings/ItemsScreen.qml
  features/listings/ItemCard.qml
  features/listings/ItemMenu.qml
  features/listings/ListingChip.qml
  features/listings/ItemDetailsDialog.qml
  features/listings/ItemStatsScreen.qml
  features/listings/DailyChart.qml
  features/listings/PromotionScreen.qml
  features/listings/PromotionTile.qml
  features/listings/CreateItemScreen.qml
  features/listings/PhotoBox.qml
)
