#pragma once

#include "links/JoinServer.h"

namespace kelvor {

class Database;

// What Kelvor gives a room or screen whose code the scorer confirmed:
//  - a room: Input.ini (this Kelvor's addresses and pairing key: remote
//    entry must be switched on), Kelvor.ini (the site's keys and the
//    database settings, as a copied file carries them) and, on a Data.mdb,
//    the database itself (between two saves, never inside a transaction);
//  - a screen: no file; Kelvor writes the screen's address into its own
//    Tikora.ini or Show.ini, so its countdown or score link goes there.
JoinPayload joinPayloadFor(const JoinRequest& request, Database& db, const QString& kelvorFolder);

}  // namespace kelvor
