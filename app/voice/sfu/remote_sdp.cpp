/*
 * Writes the unit's half of a transport's SDP from the description checked in the constructor, and
 * reads values back out of the engine's SDP text. sendAnswer and recvOffer share one session
 * header, which raises the o= version on each call and bundles the given mids. Each m-section
 * repeats the same ICE, candidate and DTLS lines. Every outside text passes through token before
 * it is written.
 */
#include "voice/sfu/remote_sdp.h"

#include "core/errors.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sfu {

namespace {

// A missing key or a value that is not a string gives an empty text rather than failing.
std::string sdpText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Values as SDP writes them: numbers without quotes, texts as they are.
std::string plain(const Json& v) {
    return v.is_string() ? v.get<std::string>() : json::dump(v);
}

// "audio/opus" gives "opus"; a type without a slash is kept whole.
std::string codecName(const std::string& mime) {
    auto slash = mime.find('/');
    return slash == std::string::npos ? mime : mime.substr(slash + 1);
}

// Every value an SDP line carries from outside is one token: no line breaks may smuggle extra lines in.
std::string token(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    return s;
}

void codecLines(std::ostringstream& o, std::int64_t pt, const Json& codec, const Json& parameters,
                const Json& feedback) {
    // The channel count is appended only above one: the native Opus entry (48000 Hz, 2 channels)
    // at payload type 111 gives a=rtpmap:111 opus/48000/2.
    o << "a=rtpmap:" << pt << " " << token(codecName(sdpText(codec, "mimeType"))) << "/"
      << plain(codec.value("clockRate", Json(0)));
    if (codec.value("channels", 1) > 1) o << "/" << codec.value("channels", 1);
    o << "\r\n";
    std::string fmtp;
    // Parameters are joined as key=value with semicolons in iteration order, e.g.
    // minptime=10;useinbandfec=1; an empty or non-object set writes no fmtp line.
    if (parameters.is_object())
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            fmtp += (fmtp.empty() ? "" : ";") + token(it.key()) + "=" + token(plain(*it));
    if (!fmtp.empty()) o << "a=fmtp:" << pt << " " << fmtp << "\r\n";
    if (feedback.is_array())
        for (const Json& fb : feedback) {
            if (!fb.is_object()) continue;
            o << "a=rtcp-fb:" << pt << " " << token(sdpText(fb, "type"));
            std::string parameter = sdpText(fb, "parameter");
            if (!parameter.empty()) o << " " << token(parameter);
            o << "\r\n";
        }
}

std::vector<std::string> lines(const std::string& sdp) {
    std::vector<std::string> out;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        // Strips the \r of CRLF endings so that prefix tests see bare lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

RemoteSdp::RemoteSdp(const Json& desc) {
    if (!desc.is_object()) throw AppError("transport description must be an object");
    _id = json::requireString(desc, "id").toStdString();
    _ice = json::requireObjectAt(desc, "iceParameters");
    _candidates = json::requireArray(desc, "iceCandidates");
    _dtls = json::requireObjectAt(desc, "dtlsParameters");
    json::requireString(_ice, "usernameFragment");
    json::requireString(_ice, "password");
    const Json& fingerprints = json::requireArray(_dtls, "fingerprints");
    // _sessionHeader starts from fingerprints.back(), so an empty list is refused here.
    if (fingerprints.empty()) throw AppError("dtlsParameters has no fingerprint");
}

std::vector<std::string> RemoteSdp::candidateAddresses() const {
    std::vector<std::string> out;
    for (const Json& c : _candidates) {
        if (!c.is_object()) continue;
        // One entry per object candidate: its "address", else its "ip", else an empty text.
        std::string address = sdpText(c, "address");
        if (address.empty()) address = sdpText(c, "ip");
        out.push_back(address);
    }
    return out;
}

std::string RemoteSdp::_sessionHeader(const std::vector<std::string>& mids) {
    std::ostringstream o;
    // The version rises with each description this object writes, so the engine takes each one as
    // an update of the same session.
    o << "v=0\r\no=- 10000 " << ++_version << " IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
    if (_ice.value("iceLite", false)) o << "a=ice-lite\r\n";
    // sha-256 is what GStreamer computes itself; else the unit's last one.
    const Json& fingerprints = _dtls["fingerprints"];
    Json chosen = fingerprints.back();
    // A sha-256 entry wins (the last one if there are several), else the last entry: sha-1,
    // sha-256, sha-512 picks sha-256; sha-384, sha-512 picks sha-512.
    for (const Json& f : fingerprints)
        if (f.is_object() && sdpText(f, "algorithm") == "sha-256") chosen = f;
    o << "a=fingerprint:" << token(sdpText(chosen, "algorithm")) << " " << token(sdpText(chosen, "value")) << "\r\n";
    o << "a=msid-semantic: WMS *\r\n";
    // All sections are bundled onto the one transport that these lines describe.
    o << "a=group:BUNDLE";
    for (const std::string& m : mids) o << " " << token(m);
    o << "\r\n";
    return o.str();
}

std::string RemoteSdp::_transportLines(const char* setup) const {
    std::ostringstream o;
    o << "a=ice-ufrag:" << token(sdpText(_ice, "usernameFragment")) << "\r\n";
    o << "a=ice-pwd:" << token(sdpText(_ice, "password")) << "\r\n";
    for (const Json& c : _candidates) {
        if (!c.is_object()) continue;
        std::string address = sdpText(c, "address");
        if (address.empty()) address = sdpText(c, "ip");
        // The defaults are udp, host and, for tcp, passive; every candidate is component 1 because
        // RTCP is muxed.
        std::string protocol = c.contains("protocol") ? sdpText(c, "protocol") : "udp";
        std::string type = c.contains("type") ? sdpText(c, "type") : "host";
        o << "a=candidate:" << token(plain(c.value("foundation", Json("0")))) << " 1 " << token(protocol) << " "
          << plain(c.value("priority", Json(0))) << " " << token(address) << " " << plain(c.value("port", Json(0)))
          << " typ " << token(type);
        if (protocol == "tcp") o << " tcptype " << token(c.contains("tcpType") ? sdpText(c, "tcpType") : "passive");
        o << "\r\n";
    }
    // All candidates are given at once; none will trickle in later.
    o << "a=end-of-candidates\r\n";
    o << "a=setup:" << setup << "\r\n";
    o << "a=rtcp-mux\r\na=rtcp-rsize\r\n";
    return o.str();
}

std::string RemoteSdp::sendAnswer(const std::vector<SendSection>& sections) {
    std::vector<std::string> mids;
    for (const auto& s : sections) mids.push_back(s.mid);
    std::ostringstream o;
    o << _sessionHeader(mids);
    for (const auto& s : sections) {
        // The answer carries our payload type: the sender keeps what it offered, the unit maps it by the producer's
        // RTP parameters.
        std::int64_t pt = s.codec.value("localPayloadType", 0);
        // Each answered section is audio with its one codec. The unit only receives, hence
        // recvonly, and setup passive leaves the engine as the DTLS client.
        o << "m=audio 7 UDP/TLS/RTP/SAVPF " << pt << "\r\nc=IN IP4 127.0.0.1\r\n";
        codecLines(o, pt, s.codec, s.codec.value("remoteParameters", Json::object()),
                   s.codec.value("rtcpFeedback", Json::array()));
        o << "a=mid:" << token(s.mid) << "\r\na=recvonly\r\n";
        o << _transportLines("passive");
    }
    return o.str();
}

std::string RemoteSdp::recvOffer(const std::vector<RecvSection>& sections) {
    std::vector<std::string> mids;
    for (const auto& s : sections) mids.push_back(s.mid);
    std::ostringstream o;
    o << _sessionHeader(mids);
    for (const auto& s : sections) {
        const Json& rp = s.rtpParameters;
        const Json codecs = rp.value("codecs", Json::array());
        // The m-line lists every payload type; each one then gets its own rtpmap, fmtp and rtcp-fb
        // lines.
        o << "m=" << token(s.kind) << " 7 UDP/TLS/RTP/SAVPF";
        for (const Json& c : codecs) o << " " << c.value("payloadType", 0);
        o << "\r\nc=IN IP4 127.0.0.1\r\n";
        for (const Json& c : codecs)
            codecLines(o, c.value("payloadType", 0), c, c.value("parameters", Json::object()),
                       c.value("rtcpFeedback", Json::array()));
        for (const Json& e : rp.value("headerExtensions", Json::array()))
            if (e.is_object()) o << "a=extmap:" << e.value("id", 0) << " " << token(sdpText(e, "uri")) << "\r\n";
        o << "a=mid:" << token(s.mid) << "\r\na=sendonly\r\n";
        // Being an offer, it leaves the DTLS role to the engine with actpass.
        o << _transportLines("actpass");
        // An empty stream id is written as "-"; a missing rtcp cname becomes "unit".
        const std::string stream = s.streamId.empty() ? "-" : token(s.streamId);
        o << "a=msid:" << stream << " " << token(s.trackId) << "\r\n";
        std::string cname = sdpText(rp.value("rtcp", Json::object()), "cname");
        if (cname.empty()) cname = "unit";
        for (const Json& enc : rp.value("encodings", Json::array()))
            if (enc.is_object() && enc.contains("ssrc") && enc["ssrc"].is_number_unsigned()) {
                const auto ssrc = enc["ssrc"].get<std::uint32_t>();
                o << "a=ssrc:" << ssrc << " cname:" << token(cname) << "\r\n";
                o << "a=ssrc:" << ssrc << " msid:" << stream << " " << token(s.trackId) << "\r\n";
            }
    }
    return o.str();
}

Json RemoteSdp::localDtlsParameters(const std::string& localSdp) {
    std::string fingerprint, setup;
    for (const std::string& line : lines(localSdp)) {
        // Only the first line of each kind counts.
        if (fingerprint.empty() && startsWith(line, "a=fingerprint:")) fingerprint = line.substr(14);
        if (setup.empty() && startsWith(line, "a=setup:")) setup = line.substr(8);
    }
    auto space = fingerprint.find(' ');
    if (space == std::string::npos) throw AppError("the local description has no DTLS fingerprint");
    std::string algorithm = fingerprint.substr(0, space);
    // "SHA-256 AB:CD" gives algorithm sha-256 and value AB:CD: only the algorithm is lowercased.
    std::transform(algorithm.begin(), algorithm.end(), algorithm.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // passive makes us the DTLS server; active, actpass or no setup line at all gives client.
    const char* role = setup == "passive" ? "server" : "client";
    return Json{
        {"role", role},
        {"fingerprints", Json::array({Json{{"algorithm", algorithm}, {"value", fingerprint.substr(space + 1)}}})}};
}

std::optional<RemoteSdp::SsrcSection> RemoteSdp::sectionOfSsrc(const std::string& sdp, std::uint32_t ssrc) {
    // The trailing space keeps ssrc 12 from matching lines for 123.
    const std::string prefix = "a=ssrc:" + std::to_string(ssrc) + " ";
    std::string mid;
    std::optional<SsrcSection> found;
    bool inSection = false;
    std::optional<SsrcSection> current;
    for (const std::string& line : lines(sdp)) {
        // A new m-line closes the previous section. It is returned if it sent the ssrc and has a
        // mid; otherwise the search restarts.
        if (startsWith(line, "m=")) {
            if (current && !current->mid.empty()) return current;
            current.reset();
            mid.clear();
            inSection = true;
            continue;
        }
        if (!inSection) continue;
        if (startsWith(line, "a=mid:")) {
            mid = line.substr(6);
            // The mid may follow the ssrc lines, so a section already found takes its mid late.
            if (current) current->mid = mid;
        }
        if (startsWith(line, prefix)) {
            if (!current) current = SsrcSection{mid, {}};
            auto at = line.find("cname:");
            // Only an ssrc line containing cname: sets the cname, to the rest of that line; msid
            // lines leave it as it is.
            if (at != std::string::npos) current->cname = line.substr(at + 6);
        }
    }
    // The last section is checked once the text ends; a match without a mid yields none.
    if (current && !current->mid.empty()) found = current;
    return found;
}

}  // namespace sfu
