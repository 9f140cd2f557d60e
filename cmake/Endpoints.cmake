# The service's addresses are fixed values of the build. They default to the local reference service.
set(QALMORA_REST_BASE "http://127.0.0.1:8787/api" CACHE STRING "REST base address of the service")
set(QALMORA_GATEWAY_URL "ws://127.0.0.1:8787/gateway" CACHE STRING "Gateway WebSocket address of the service")
set(QALMORA_WEB_PAGE "http://127.0.0.1:8787/" CACHE STRING "The service's web page")
configure_file(${CMAKE_SOURCE_DIR}/cmake/endpoints.h.in ${CMAKE_BINARY_DIR}/generated/qalmora/endpoints.h @ONLY)
