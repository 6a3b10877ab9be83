# What every screen shares: the screen-state base and display bounds.
target_sources(quillo_ui PRIVATE
  features/common/screen_state.cpp features/common/screen_state.h
  features/common/display_text.cpp features/common/display_text.h
  features/common/shown_list_model.cpp features/common/shown_list_model.h
)
