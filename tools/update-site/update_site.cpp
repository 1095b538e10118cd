// A local update site for the demo: serves FOLDER/updates/<name> on 127.0.0.1 and answers
// the probe of the site root. The port is chosen by the system and written to PORT_FILE.
//   update-site FOLDER PORT_FILE
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: update-site FOLDER PORT_FILE\n", stderr);
        return 2;
    }
    const std::filesystem::path updates = std::filesystem::path(argv[1]) / "updates";
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("poldix updates", "text/plain"); });
    // One plain file name under updates/, nothing else of the machine.
    server.Get(R"(/updates/([A-Za-z0-9_.-]+))", [&updates](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::ifstream f(updates / name, std::ios::binary);
        if (name.find("..") != std::string::npos || !f) {
            res.status = 404;
            return;
        }
        res.set_content(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fputs("update-site: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    {
        std::ofstream out(argv[2], std::ios::trunc);
        out << port << "\n";
        if (!out)
            return 1;
    }
    return server.listen_after_bind() ? 0 : 1;
}
