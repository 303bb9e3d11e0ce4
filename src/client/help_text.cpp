/*
 * Supplies the command-line help as one fixed string, with the usage forms first and the options
 * after them.
 */
#include "client/help_text.hpp"

namespace tavren::client {

// The adjacent literals join into one string with static storage, so the view stays valid for the
// whole run and nothing is allocated. Each piece carries its own line feed; a piece without one
// would run into the next. The accepted values and defaults are written out here, not taken from
// the code that enforces them, so a change to an option, such as the 1-4 range of --max-monitors,
// has to be repeated in this text. Descriptions are lined up with blanks inside the literals, so a
// longer option name means shifting its column by hand.
std::string_view help_text() {
  return "tavren-client: the Tavren session window.\n"
         "\n"
         "Usage:\n"
         "  tavren-client                          a local demo picture, no server\n"
         "  tavren-client open <TICKET>            a session from a ticket: a .tavren file,\n"
         "                                         or a tavren://connect/... link\n"
         "  tavren-client <TICKET>                 the same, which is how Windows' Open\n"
         "                                         with and a file manager run it\n"
         "  tavren-client connect <BROKER> <TENANT> <CREDENTIAL> <DESKTOP>\n"
         "                                         a session from a development broker\n"
         "  tavren-client capture <BROKER> <TENANT> <CREDENTIAL> <DESKTOP> <OUT.png>\n"
         "                                         one frame from a development broker, saved\n"
         "                                         a CREDENTIAL of - reads TAVREN_DEV_CREDENTIAL\n"
         "  tavren-client --help                   this text\n"
         "\n"
         "Options, before the subcommand:\n"
         "  --codec <h264|hevc|av1|vp8|mjpeg|rle>  offer the host this codec and no other\n"
         "  --max-fps <30|60>                      the most frames a second to ask for\n"
         "  --max-monitors <1-4>                   how many of the host's screens to open\n"
         "  --mute-unfocused <true|false>          silence the session while its window\n"
         "                                         is not in front (default true)\n"
         "  --present <vsync|immediate>            wait for the display's refresh, or draw\n"
         "                                         at once and allow tearing\n"
         "  --insecure-tls                         accept any certificate (a build with\n"
         "                                         the insecure-tls feature only)\n"
         "\n"
         "The Tavren app (tavren) opens tickets with this program; running it by hand is\n"
         "for development and diagnosis.\n";
}

}  // namespace tavren::client
