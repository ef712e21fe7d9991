// The JSON API of the web page, one handler per route (docs/tolvane-web-api.md).
#pragma once

namespace httplib {
class Server;
}

namespace tolvane {

class Runtime;

void web_api_install(httplib::Server& server, Runtime& runtime);

}  // namespace tolvane
