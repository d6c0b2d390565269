// Writes the C++ enums whose values cross between the module and the page's
// script as a JavaScript module of names, so that the script says
// FetchAnswer.Moved where the module reads FetchAnswer::Kind::Moved, and
// neither side counts positions. Built for Node and run by the web build.
// Each name is a case of a switch without a default, so an enumerator added
// in C++ and not here stops the build (web/CMakeLists.txt makes -Wswitch an
// error for this program).
#include <cstdio>

#include "hosts/web/browser_port.h"
#include "hosts/web/web_host.h"
#include "web/unpack_answer.h"

namespace {

using qx::FetchAnswer;
using qx::HostRequest;
using qx::IssueSource;
using qx::web::UnpackAnswer;

const char* NameOf(FetchAnswer::Kind k) {
  switch (k) {
    case FetchAnswer::Kind::Found: return "Found";
    case FetchAnswer::Kind::Missing: return "Missing";
    case FetchAnswer::Kind::Refused: return "Refused";
    case FetchAnswer::Kind::Failed: return "Failed";
    case FetchAnswer::Kind::Unreachable: return "Unreachable";
    case FetchAnswer::Kind::TooLarge: return "TooLarge";
    case FetchAnswer::Kind::OutOfReach: return "OutOfReach";
    case FetchAnswer::Kind::Moved: return "Moved";
  }
  return nullptr;
}

const char* NameOf(HostRequest::Kind k) {
  switch (k) {
    case HostRequest::Kind::Yield: return "Yield";
    case HostRequest::Kind::Sleep: return "Sleep";
    case HostRequest::Kind::WaitForKey: return "WaitForKey";
    case HostRequest::Kind::Fetch: return "Fetch";
    case HostRequest::Kind::Tone: return "Tone";
    case HostRequest::Kind::Bell: return "Bell";
  }
  return nullptr;
}

const char* NameOf(IssueSource::Kind k) {
  switch (k) {
    case IssueSource::Kind::InMemory: return "InMemory";
    case IssueSource::Kind::Folder: return "Folder";
  }
  return nullptr;
}

const char* NameOf(UnpackAnswer a) {
  switch (a) {
    case UnpackAnswer::Unpacked: return "Unpacked";
    case UnpackAnswer::Refused: return "Refused";
    case UnpackAnswer::NotAnArchive: return "NotAnArchive";
  }
  return nullptr;
}

// One enum as a frozen object of its names and values; every value from 0
// up to the highest a small enum could take is asked for its name.
template <typename E>
void Print(const char* name, const char* comment) {
  std::printf("// %s\nexport const %s = Object.freeze({", comment, name);
  bool first = true;
  for (int v = 0; v < 256; ++v) {
    if (const char* n = NameOf(static_cast<E>(v))) {
      std::printf("%s%s: %d", first ? " " : ", ", n, v);
      first = false;
    }
  }
  std::printf(" });\n");
}

}  // namespace

int main() {
  std::printf("// Made by the web build from hosts/web and web/unpack_answer.h: do not edit.\n");
  Print<FetchAnswer::Kind>("FetchAnswer", "How the script's fetch of a name ended (FetchAnswer::Kind).");
  Print<HostRequest::Kind>("HostRequest", "What the host asked of the browser, in its log (HostRequest::Kind).");
  Print<IssueSource::Kind>("IssueSource", "Where the issue that qx_run reads comes from (IssueSource::Kind).");
  Print<UnpackAnswer>("UnpackAnswer", "How unpacking an issue in the page ended (web::UnpackAnswer).");
  return 0;
}
