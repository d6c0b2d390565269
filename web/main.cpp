// The web page's module: the one place in the page that joins a host to the
// viewer. The page's script calls qx_run once the issue is ready, with
// where it comes from (an IssueSource::Kind: an issue in memory is in the
// current folder already; a folder on the server is fetched as the run-time
// opens its names), and again to read it once more. It says 0 when the
// folder holds no issue (nothing is drawn then), else 1.
#include <emscripten.h>

#include <memory>
#include <string>

#include "hosts/web/web_host.h"
#include "viewer/viewer.h"
#include "web/emscripten_port.h"

extern "C" EMSCRIPTEN_KEEPALIVE int qx_run(int kind, const char* folderUrl) {
  using namespace qx;
  IssueSource source;
  const bool fromFolder = kind == static_cast<int>(IssueSource::Kind::Folder);
  source.What = fromFolder ? IssueSource::Kind::Folder : IssueSource::Kind::InMemory;
  source.FolderUrl = folderUrl;
  // The page draws the last screen after the run has returned (at its next
  // animation frame), so the model lives until the next run replaces it.
  static std::unique_ptr<ScreenModel> screen;
  screen = std::make_unique<ScreenModel>();
  EmscriptenPort port(*screen);
  WebHost host(port, source);
  try {
    if (!host.HoldsAnIssue()) return 0;
  } catch (const ProgramStop& stop) {
    port.Finished(stop);  // the page asked for another issue meanwhile
    return 1;
  }
  auto machine = std::make_unique<Machine>(*screen, host);
  const ProgramStop stop = machine->Run();
  host.Finish();
  port.Finished(stop);
  return 1;
}
