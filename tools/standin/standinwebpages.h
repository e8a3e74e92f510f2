#pragma once

class DemoLibrary;
class StandinServer;

// The library web site's pages that the program uses to open an audiobook, per demo library:
// - "/library/<urlName>/login/": GET gives the sign-in form and a "csrftoken" cookie; a POST of
//   the form (x-www-form-urlencoded: username "<libraryId>:<card>" or the card, password, eula,
//   library_id, login_form, csrfmiddlewaretoken) with that cookie answers 302 and sets the
//   "sessionid_nimbo.us_zorv_patron" cookie when card and PIN are right, 403 otherwise;
// - "/library/<urlName>/audiobooks/<documentID>/?auth_cookie=<session>&popup=y": the player page
//   for a valid session, 403 without one.
// The library must outlive the server's answers.
namespace standinweb {

void serveAudiobookPages(StandinServer &server, const DemoLibrary &library);

} // namespace standinweb
