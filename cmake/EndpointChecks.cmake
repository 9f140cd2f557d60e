# The rules for the service's addresses, shared by the configure step (Endpoints.cmake) and its test, which runs
# this file as a script: cmake -DQALMORA_RELEASE=ON -DQALMORA_REST_BASE=... -P cmake/EndpointChecks.cmake
#
# A release talks to the service over TLS only: https for the REST base and the web page, wss for the gateway. A
# development build may also use plain http and ws, to an address of this machine only (127.0.0.0/8, [::1] or
# localhost), where the local reference service runs.

# Fails the configure step when `value` (the setting `name`) breaks the rules. `secure` is the TLS scheme, `plain`
# its clear-text counterpart.
function(qalmora_check_address name value secure plain release)
  string(TOLOWER "${value}" lowered)
  # scheme://host[:port][/path]; no user part, so that the host is the one the client really reaches.
  if(NOT lowered MATCHES "^([a-z]+)://(\\[[0-9a-f:.]+\\]|[^][/:?#@]+)(:[0-9]+)?([/?#][^@]*)?$")
    message(FATAL_ERROR "${name} is \"${value}\", which is no address of the form ${secure}://host[:port]/path.")
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  set(host "${CMAKE_MATCH_2}")
  if(scheme STREQUAL secure)
    return()
  endif()
  if(NOT scheme STREQUAL plain)
    message(FATAL_ERROR "${name} is \"${value}\": the scheme must be ${secure} (or ${plain} to this machine in a "
                        "development build).")
  endif()
  if(release)
    message(FATAL_ERROR "${name} is \"${value}\", a plain ${plain} address: a release (QALMORA_RELEASE=ON) talks "
                        "to the service over TLS only. Give a ${secure}:// address, for example "
                        "-D${name}=${secure}://chat.example.org/..., or configure a development build.")
  endif()
  if(NOT (host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$" OR host STREQUAL "localhost" OR host STREQUAL "[::1]"))
    message(FATAL_ERROR "${name} is \"${value}\": a plain ${plain} address is allowed only to this machine "
                        "(127.0.0.1, [::1] or localhost), where the local reference service runs. Give a "
                        "${secure}:// address for any other host.")
  endif()
endfunction()

function(qalmora_check_endpoints release)
  qalmora_check_address(QALMORA_REST_BASE "${QALMORA_REST_BASE}" https http ${release})
  qalmora_check_address(QALMORA_GATEWAY_URL "${QALMORA_GATEWAY_URL}" wss ws ${release})
  qalmora_check_address(QALMORA_WEB_PAGE "${QALMORA_WEB_PAGE}" https http ${release})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(QALMORA_RELEASE)
    qalmora_check_endpoints(TRUE)
  else()
    qalmora_check_endpoints(FALSE)
  endif()
endif()
