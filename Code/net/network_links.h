// The network game's binding step: the slots of the lower tables that the
// network game serves and its own tables (the third of the set-up's four).
#pragma once

void bind_network_links();
