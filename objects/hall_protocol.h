#pragma once
// The words of the hall link, spoken by the hall program and by rumo-server alike:
// line codes, the login, and the discovery datagrams.

namespace hallprotocol {

// Codes of the first three characters of a line.
inline constexpr int kCodeIdentify = 161;
inline constexpr int kCodeId = 162;
inline constexpr int kCodeLoginAsked = 163;
inline constexpr int kCodeLogin = 164;
inline constexpr int kCodeWelcome = 165;
inline constexpr int kCodeBlock = 311;
inline constexpr int kCodeObjectUpdate = 320;
inline constexpr int kCodeServerUpdate = 321;
inline constexpr int kCodeUnknown = 390;
inline constexpr int kCodeLost = 700;
inline constexpr int kCodeHost = 701;

// Whole lines, or the start of one before its arguments.
inline constexpr const char* kIdentify = "161 IDENTIFY";
inline constexpr const char* kId = "162 ID ";
inline constexpr const char* kLoginAsked = "163 LOGIN";
inline constexpr const char* kLogin = "164 LOGIN ";
inline constexpr const char* kWelcome = "165 WELCOME";
inline constexpr const char* kObjectUpdate = "320 OBJECTUPDATE ";
inline constexpr const char* kServerUpdate = "321 OBJECTUPDATE ";

// Discovery: the question, and the start of its answer (host, space, port follow).
inline constexpr const char* kLost = "700 LOST";
inline constexpr const char* kHost = "701 HOST ";

// The login every hall program gives and the server takes.
inline constexpr const char* kLoginUser = "MERK";
inline constexpr const char* kLoginPassword = "wqrtpz2817hmx908576";
inline constexpr int kDefaultPort = 50000;

}  // namespace hallprotocol
