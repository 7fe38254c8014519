// The world objects' binding step: the slots of the lower link tables that
// the world objects serve. The shell's set-up runs the four steps in order
// (objects, actors, network, shell) before it registers the classes; no slot
// is filled anywhere else.
#pragma once

void bind_objects_links();
