# A release build stops configuring unless every address is a secure one away from this machine
# and the update key is given; each case runs the check alone with one setting changed.
set(good
    -DARDENO_STT_URL=wss://stt.example.com/transcribe-websocket -DARDENO_TTS_URL=wss://tts.example.com/tts-websocket
    -DARDENO_SERVICE_URL=https://keys.example.com -DARDENO_UPDATE_URL=https://updates.example.com
    -DARDENO_WEB_HOST=https://ardeno.app -DARDENO_UPDATE_PUBKEY=dW50cnVzdGVkIGNvbW1lbnQ6)
set(failures 0)
function(expect outcome name)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} ${good} ${ARGN} -P ${CMAKE_CURRENT_LIST_DIR}/check_one.cmake
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE said)
  if((outcome STREQUAL "accepted" AND NOT code EQUAL 0) OR (outcome STREQUAL "refused" AND code EQUAL 0))
    message(SEND_ERROR "${name}: expected ${outcome}, got exit ${code}: ${said}")
  endif()
endfunction()

expect(accepted "the real services and a key")
expect(refused "the development defaults" -DARDENO_SERVICE_URL=http://127.0.0.1:8790 -DARDENO_UPDATE_URL=http://127.0.0.1:8790)
expect(refused "plain http" -DARDENO_UPDATE_URL=http://updates.example.com)
expect(refused "plain ws" -DARDENO_STT_URL=ws://stt.example.com/transcribe-websocket)
expect(refused "https on this machine" -DARDENO_SERVICE_URL=https://127.0.0.1:8790)
expect(refused "localhost" -DARDENO_TTS_URL=wss://localhost/tts-websocket)
expect(refused "IPv6 loopback" -DARDENO_UPDATE_URL=https://[::1]:8790)
expect(refused "no update key" -DARDENO_UPDATE_PUBKEY=)
expect(refused "not an address" -DARDENO_WEB_HOST=ardeno.app)
