# Voice media: GStreamer's webrtcbin (ICE through libnice, DTLS-SRTP) with Opus, SDP and device discovery.
pkg_check_modules(QALMORA_GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0 gstreamer-base-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0)
target_link_libraries(app PUBLIC PkgConfig::QALMORA_GST)
