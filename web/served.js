// A page opened as a file (file://) cannot load its module or fetch an
// issue, and would stay black: it says instead that it must be served, and
// how. A classic script, since the browser refuses the page's modules there.
if (location.protocol === "file:") {
  document.addEventListener("DOMContentLoaded", () => {
    document.getElementById("message").textContent = "This page must be served by a web server: opened as a file " +
      "it cannot load its program. To read it on this computer, run python3 -m http.server --bind 127.0.0.1 " +
      "in its folder, then open http://127.0.0.1:8000/ in the browser.";
  });
}
