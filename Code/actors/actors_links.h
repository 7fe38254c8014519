// The actors' binding step: the slots of the world objects' tables and of
// the actors' own that the actors serve (the second of the set-up's four).
#pragma once

void bind_actors_links();
