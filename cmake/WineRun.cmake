# Runs the Windows test programs under Wine, in a prefix of the build's own
# (wine/prefix in the build folder), made on first use. One long-lived
# process (wine_keeper) holds the prefix while tests run: without it Wine
# shuts the prefix down after every test process, which costs seconds each
# and stops its services. tools/scripts/test.sh ends it after the suite
# (wine/stop); it also ends itself after an hour.
# wine64 itself: the wine wrapper warns about a missing 32-bit Wine.
find_program(FCOEAGENT_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(FCOEAGENT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(FCOEAGENT_WINE_DIR ${PROJECT_BINARY_DIR}/wine)
set(FCOEAGENT_WINE_KEEPER ${FCOEAGENT_WINE_DIR}/wine_keeper.exe)
configure_file(${PROJECT_SOURCE_DIR}/tools/scripts/wine-run.sh.in ${FCOEAGENT_WINE_DIR}/run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/tools/scripts/wine-stop.sh.in ${FCOEAGENT_WINE_DIR}/stop @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FCOEAGENT_WINE_DIR}/run)
