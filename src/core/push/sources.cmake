target_sources(quillo_core PRIVATE
  core/push/relay_wire.cpp core/push/relay_wire.h
)
