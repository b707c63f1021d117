# The reference for DAT picture files (oracle.h), for the tests, the
# benchmarks and the fuzz replays: morvelt_oracle, and morvelt_oracle_giflib
# with giflib's reading where giflib was found (find_package(GIF) first).
# Included from each folder that needs it; the first one defines them.
if(NOT TARGET morvelt_oracle)
  add_library(morvelt_oracle STATIC ${CMAKE_CURRENT_LIST_DIR}/oracle.cpp ${CMAKE_CURRENT_LIST_DIR}/screens.cpp)
  target_include_directories(morvelt_oracle PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(morvelt_oracle PRIVATE morvelt_warnings)
endif()
if(GIF_FOUND AND NOT TARGET morvelt_oracle_giflib)
  add_library(morvelt_oracle_giflib STATIC ${CMAKE_CURRENT_LIST_DIR}/oracle_giflib.cpp)
  target_link_libraries(morvelt_oracle_giflib PUBLIC morvelt_oracle GIF::GIF PRIVATE morvelt_warnings)
endif()
