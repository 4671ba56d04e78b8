/*
 * Turns a command line into decodes. parse_decode_command splits off --all and a help request, and
 * run_decode_cli hands each file to decode_one. decode_one reads the image, runs the three service
 * exchanges and prints the first code, or every code with --all, as one printable UTF-8 line. When
 * a file yields no text, what_went_wrong reads the exchange trace and writes one message to err,
 * with the service's own "msg" when it sent one.
 */
#include "app/decode_cli.h"

#include "app/decode_diagnosis.h"
#include "app/decode_exchanges.h"
#include "app/printable_text.h"
#include "json/json_document.h"
#include "platform/codepage.h"
#include "text/text_helpers.h"

namespace varnelle {
namespace {

constexpr char kUsage[] =
    "usage: varnelle-decode [--all] FILE...\n"
    "Decodes the QR code in each image FILE through the decoding service and prints its text,\n"
    "one line per file. Exits with 1 when any file could not be decoded.\n"
    "  --all  print every code of a picture, one line each, not only the first\n";

std::string to_utf8(const Text& text) { return platform::ansi_to_utf8_string(text); }

// What a code or the service says may hold anything: printed, it stays one line of plain text.
std::string printable(const Text& text) { return printable_line(to_utf8(text)); }

// The service's own words on a reply, when it gave any.
std::string service_message(const Text& reply) {
  JsonDocument document;
  document.parse(reply);
  const Text message = document.get("msg");
  return message.empty() ? std::string() : " (the service says: " + printable(message) + ")";
}

// A zero status means no HTTP answer came at all, and only then is a certificate-relaxed probe run
// to tell an untrusted certificate from an unreachable host. For example, status 404 on the upload
// reads "the upload (exchange 2 of 3) failed with HTTP status 404".
std::string exchange_failure(const char* what, const Text& url, int status) {
  if (status != 0) return std::string(what) + " failed with HTTP status " + std::to_string(status);
  if (!certificate_is_untrusted(url))
    return std::string("cannot reach the service for ") + what + " at " + to_utf8(url);
  return std::string("the service's certificate is not trusted for ") + what + " at " +
         to_utf8(url) + "; " + trust_advice();
}

// Says why a decode gave no text; empty when nothing went wrong.
std::string what_went_wrong(const ExchangeTrace& trace, const ServiceEndpoints& endpoints) {
  // The statuses are checked in exchange order, so the first exchange that failed is the one
  // reported even though all three ran.
  if (trace.page_status != 200)
    return exchange_failure("the decode page (exchange 1 of 3)", endpoints.decode_page_url(),
                            trace.page_status);
  if (trace.upload_status != 200)
    return exchange_failure("the upload (exchange 2 of 3)", endpoints.upload_url(),
                            trace.upload_status) +
           service_message(trace.upload_reply);
  // The upload answered 200 but its JSON had no data.path for the decode request to name.
  if (trace.image_path.empty())
    return "the upload reply holds no image path" + service_message(trace.upload_reply);
  if (trace.decode_status != 200)
    return exchange_failure("the decode request (exchange 3 of 3)", endpoints.decode_endpoint_url(),
                            trace.decode_status) +
           service_message(trace.decode_reply);
  return "no QR code found" + service_message(trace.decode_reply);
}

bool decode_one(const std::string& argument, bool every_code, const ServiceEndpoints& endpoints,
                std::ostream& out, std::ostream& err) {
  const Text file_path = platform::utf8_to_ansi(argument);
  const Bytes image = read_file(file_path);
  // An empty read covers both unreadable and zero-length files, and file_problem tells them apart.
  if (image.empty()) {
    err << "varnelle-decode: " << argument << ": " << file_problem(argument) << "\n";
    return false;
  }
  JsonDocument document;
  ExchangeTrace trace;
  const Text decoded = run_decode_exchanges(
      document, endpoints, text_right_of_last(file_path, kPathSeparator), image, &trace);
  if (decoded.empty()) {
    err << "varnelle-decode: " << argument << ": " << what_went_wrong(trace, endpoints) << "\n";
    return false;
  }
  if (!every_code) {
    out << printable(decoded) << "\n";
    return true;
  }
  // The document still holds the decode reply that run_decode_exchanges parsed last, so every
  // entry of info.data is read here without another request.
  const int count = document.member_count("info.data");
  for (int i = 0; i < count; ++i) out << printable(document.get_member(i, "info.data")) << "\n";
  return true;
}

}  // namespace

DecodeCommand parse_decode_command(const std::vector<std::string>& args) {
  DecodeCommand command;
  // --all counts only as the first argument, and -h or --help only as the first file after it. So
  // "--all -h" asks for help, while "a.png -h" tries a file named -h.
  command.every_code = !args.empty() && args[0] == "--all";
  command.files.assign(args.begin() + (command.every_code ? 1 : 0), args.end());
  command.asks_for_help =
      !command.files.empty() && (command.files[0] == "--help" || command.files[0] == "-h");
  return command;
}

int run_decode_cli(const std::vector<std::string>& args, const ServiceEndpoints& endpoints,
                   std::ostream& out, std::ostream& err) {
  const DecodeCommand command = parse_decode_command(args);
  // With no arguments, or only --all, the usage goes to err and the status is 2.
  if (!command.decodes()) {
    (command.asks_for_help ? out : err) << kUsage;
    return command.asks_for_help ? 0 : 2;
  }
  bool all_decoded = true;
  for (const std::string& argument : command.files) {
    // decode_one stands first in the && so that every file is tried, even after an earlier one
    // failed.
    all_decoded = decode_one(argument, command.every_code, endpoints, out, err) && all_decoded;
  }
  out.flush();
  return all_decoded ? 0 : 1;
}

}  // namespace varnelle
