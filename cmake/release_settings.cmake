# A release build compiles in only the real services: secure schemes, hosts that are not this
# machine, and the key that signs updates. Anything else stops the configuration.

function(ardeno_check_release_address name scheme)
  set(value "${${name}}")
  # The host: a bracketed IPv6 address, or a name or IPv4 address up to the port or path.
  if(NOT value MATCHES "^${scheme}://(\\[[^]]*\\]|[^][/:?#]+)")
    message(FATAL_ERROR "A release build needs ${name} to be a ${scheme}:// address, not \"${value}\" "
                        "(pass -D${name}=...; loopback addresses are for development runs).")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" host)
  if(host MATCHES "^(localhost|127\\.[0-9.]+|\\[::1\\]|0\\.0\\.0\\.0)$")
    message(FATAL_ERROR "A release build cannot point ${name} at this machine (${value}).")
  endif()
endfunction()

function(ardeno_check_release_settings)
  ardeno_check_release_address(ARDENO_STT_URL wss)
  ardeno_check_release_address(ARDENO_TTS_URL wss)
  ardeno_check_release_address(ARDENO_SERVICE_URL https)
  ardeno_check_release_address(ARDENO_UPDATE_URL https)
  ardeno_check_release_address(ARDENO_WEB_HOST https)
  if(ARDENO_UPDATE_PUBKEY STREQUAL "")
    message(FATAL_ERROR "A release build needs ARDENO_UPDATE_PUBKEY, the minisign public key that signs updates "
                        "(the key file's text, base64-encoded).")
  endif()
endfunction()
