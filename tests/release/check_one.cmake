# Runs the release build's settings check alone, on the -D values it is given.
include(${SOURCE}/cmake/release_settings.cmake)
ardeno_check_release_settings()
