#!/usr/bin/env bash
# Makes the fuzz targets' seed files, fuzz/corpus/<target>/, from the demo data,
# so that short fuzz runs start from valid input. The seeds are committed; run
# this again after a demo file they come from changes:
#   fuzz/make_seeds.sh [build folder]   (the archive seed needs its mkfastfile)
# A target whose format has no demo file yet has no seed folder (CI fuzzes it
# from nothing); a target added later adds its seeds here.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
d=$root/data
c=$root/fuzz/corpus
# Only the folders made here are made afresh: other targets' seeds stay.
for t in craft_data event_anim_lists fastfile frontend_objects netgame netgame_host game_tables images palette project replay_set robot_data rooms save_slot scenery_files settings settings_files shapes shptex special_objects strings structure_objects tokens volumes weapon_files; do
  rm -rf "${c:?}/$t"
  mkdir -p "$c/$t"
done

# seed target name [prefix byte in octal]: a file of the target's corpus, the
# input some targets read after a byte that picks the reader.
seed() {
  local target=$1 name=$2 kind=${3:-}
  if [ -n "$kind" ]; then
    { printf "\\$kind"; cat; } >"$c/$target/$name"
  else
    cat >"$c/$target/$name"
  fi
}

# The archive: the string tables packed as the game packs its data.
cmake --build "$build" --target mkfastfile >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$d"/strings/string.txt "$d"/strings/stringd.txt "$tmp"/
"$build/tools/mkfastfile" "$tmp" "$c/fastfile/strings.dat"

# Pictures and fonts: 0 PCX, 2 surface texture, 3 UFN font, 4 fixed font.
seed images canopy.pcx 0 <"$d/shapes/canopy.pcx"
seed images panel.sur 2 <"$d/shapes/panel.SUR"
seed images 8x8.ufn 3 <"$d/8x8.ufn"
seed images font69 4 <"$d/font69"

# The palette alone, and its first entries with the start of the inverse table.
seed palette COLS.FCD <"$d/COLS.FCD"
{ head -n 40 "$d/COLS.FCD"; printf '@@'; head -c 256 "$d/COLS.FPI"; } | seed palette cols_fpi

# Shape texture companions: 0 at full size, 1 with textures halved.
seed shptex craft.FSI 0 <"$d/shapes/craft.FSI"
seed shptex craft_halved.FSI 1 <"$d/shapes/craft.FSI"

# The player craft's constants.
seed craft_data player.dat <"$d/player.dat"
seed craft_data inertial.dat <"$d/inertial.dat"
# The front end's items and volumes and a cockpit part: blocks as the front
# end's world file has them, and a part's state lines after K_mobile's.
printf ':ss m_person_s.fsd :person "Ada Varn" "Pilot" "Flew blind" :new_pos 3 4 5 )' | seed frontend_objects person 000
printf ':radii 4 4 4 :savecont 1 :exit )' | seed frontend_objects gate 001
printf '0 0 0\n80\n4096 0 0 0 4096 0 0 0 4096\n0\n0\n0\n""\n0 0 0\n0 0 0\n0 0 0\n0\n0\n0\n0\n0 0 0\n0\n0\n0\n""\n0.5\n204800\n307200\n0\n0\n0\n3\n0\n0\n""\n""\n0\n0\n1\n255\n0\n0\n0\n0 0 0\n0\n0\n2\n2560 -307 4198\n"co_pb5.fsd"\n1\n1234\n1\n99\n2\n' | seed frontend_objects part 200

# The rules file (0) of the demo.
seed game_tables GAME.DEF 0 <"$d/GAME.DEF"

# The star map (0) and the surface types (1).
# The star map is the first member of the data folder's archive: its offset
# and length follow the member's 12-byte name at the directory's start (28).
archive=$d/korvstel.zap
offset=$(od -An -tu4 -j40 -N4 "$archive" | tr -d ' ')
length=$(od -An -tu4 -j44 -N4 "$archive" | tr -d ' ')
tail -c +$((offset + 1)) "$archive" | head -c "$length" | seed scenery_files STARMAP.FSM 0
seed scenery_files surfaces.dat 1 <"$d/surfaces.dat"

# Shapes: 0 text shape, 2 texture list, 3 animation.
seed shapes cube.fsd 0 <"$d/shapes/cube.fsd"
seed shapes robot.fsd 0 <"$d/shapes/robot.fsd"
seed shapes cube.FTI 2 <"$d/shapes/cube.FTI"
seed shapes robot.FKF 3 <"$d/shapes/robot.FKF"

# Text read by the token readers.
seed tokens craft.fsd <"$d/shapes/craft.fsd"
seed tokens craft.FTI <"$d/shapes/craft.FTI"

for t in "$d"/strings/*.txt; do seed strings "$(basename "$t")" <"$t"; done

# The settings file the network set-up reads, and the viewer's project file.
printf '; extra addresses to look for sessions at\r\n[Network]\r\naddresses = "10.0.0.2, far:24641"\r\n' |
  seed settings network.cfg
printf 'demo shapes data/shapes\n' | seed project project.dat

# A player's files: a save slot (game.inf @@ its state file), a replay set
# (gin @@ hwm @@ sav @@ rpl @@ dat) and the settings (settings.ini @@
# Korvstel.cfg @@ video.inf: a film folder that is there, one that is not, and
# a line longer than the 100 characters read).
slot_table='0:\t1\n\t"pilot"\n\t0 0 0 0 1234 0 0 0\n\t2 ""\n\t1 2\n\t0\n1:\t1\n\t"pilot"\n\t3 0 3 0 1234 1 1234 1\n\t2 ""\n\t1 2\n\t0\n'
slot_state='4\n(1 Gamectrl nil\n0 0 0\n0\n)\n(2 K_mobile crate\n0 0 0\n0\n)\n(3 NIL )\n'
printf "$slot_table@@$slot_state" | seed save_slot slot1
printf '\t1 2\n@@2048@@'"$slot_state"'@@\n(1\n(2 0 0 0\n)\n)\n(2\n)\n@@( sstage_update_replay 1 2 1 ) \n' | seed replay_set replay
# Replays damaged where recent faults were: a first frame numbered 0, and a
# frame that kills every object of the state's first ids, its controller too.
printf '\t1 2\n@@2048@@'"$slot_state"'@@\n(0\n)\n(2\n)\n@@( sstage_update_replay 1 2 1 ) \n' | seed replay_set frame_zero
printf '\t1 2\n@@2048@@'"$slot_state"'@@\n(1\n(-1)\n(-2)\n(-3)\n)\n(2\n)\n@@( sstage_update_replay 1 2 1 ) \n' |
  seed replay_set kills_controller
# A slot whose state holds two controllers, the level's (the second) listing
# a room that excludes "yard", which the state lacks (its room is "yarx").
ctrl_state='0 0 0\n0\n0 0 0 0 0\n0 0 0\n'
room_state='5\n(1 NIL )\n(2 Gamectrl nil\n'"$ctrl_state"'0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 4 0 0\n)\n(3 Gamectrl nil\n'"$ctrl_state"'0 0 0 0 0 0 1 4 0 0 0 0 0 0\n0 0 4 0 0\n)\n(4 Room yarx\n0 0 0\n0\n4096 0 0 0 4096 0 0 0 4096\n40960\n0\n0\n""\n""\n1.0\n0 0 0 0 0 0 0\n0\n-4096 -4096 -4096\n4096 4096 4096\n0\n0\n1\n"yard"\n0\n)\n'
printf "$slot_table@@$room_state" | seed save_slot room_lacking
settings_ini='[Options]\r\ngamma="0.700000"\r\nsaved_volume="1.00000000"\r\nsaved_doppler="1.0"\r\nExplosion_Limit="6"\r\nClip_ratio="0"\r\n[Render]\r\nMip_level="0"\r\n@@'
for inf in 'settings:/tmp/\n' 'settings_gone_folder:/no/such/video/\n' "settings_long_line:/$(printf 'v%.0s' $(seq 120))\n"; do
  { printf "$settings_ini"; cat "$root/tests/data/app/Korvstel.cfg"; printf "@@${inf#*:}"; } | seed settings_files "${inf%%:*}"
done
# Numbers out of every range: huge, negative, not finite, and no number.
printf '[Options]\r\ngamma="2147483647999.7"\r\nsaved_volume="1e309"\r\nsaved_doppler="nan"\r\nExplosion_Limit="-1e309"\r\n[Render]\r\nMagFilter="2147483647999.7"\r\n@@[Current]\r\ntype="1e309"\r\nvidmode="2147483647999.7 -1e309 nan"\r\nflags="-1e309"\r\nuser_3d_caps="nan"\r\nuser_mag_filt="7"\r\nuser_min_filt="2147483647"\r\ndrvdata="00"\r\n@@relative/video\n' |
  seed settings_files out_of_range

# Designer links and anim lists: 0 event lists of a state file, 1 event keys of
# a parameter block, 2 anim list (the demo lists, and one with an event).
printf 'do_step 2 9 ( a b c )\nopen_sesame 0 0 ( b )\n! 0 0 ( )\n' | seed event_anim_lists state 000
printf '( :ON_DESTROY 1 open_sesame door1 door2 ) ( :IN_VOL 2 5 do_step lift ) ' | seed event_anim_lists block 001
seed event_anim_lists door.lst 002 <"$d/shapes/door.lst"
seed event_anim_lists robot.lst 002 <"$d/shapes/robot.lst"
printf '0 walk0.fkf 1 n,gun_node,0\n3 walk0.fkf 0\n' | seed event_anim_lists walk.lst 002

# The effect classes' state files (committed seeds, saved from live objects:
# 0 Explode, 1 Particle, 2 Partline, 3 Deadobj, 4 BigExplode) stay as they
# are; the explosion record after its byte 5: position (0, 0, 20480), no
# velocity, size 3, kind 1.
mkdir -p "$c/effects"
printf '5\0\0\0\0\0\0\0\0\0\120\0\0\0\0\0\0\0\0\0\0\0\0\0\0\3\0\0\0\1\0\0\0' >"$c/effects/record"

# Trigger volumes: 0 a world file of every volume kind, and the training hall.
seed volumes demo1.dat 000 <"$d/demo1.dat"
printf 'ZRQPC 5\nVisual v1 0 0 0 0 0 0 nil ( :radii 10 10 10 :fog 1 :sun 1 :sun_colour_val 255 9 9 9 :space )\n%s\n%s\n%s\n%s\nPaths\n' \
  'Transit t1 0 0 0 0 0 0 nil ( :radii 5 5 5 :moveto v1 :randomize )' \
  'Message m1 0 0 0 0 0 0 nil ( :radii 5 5 5 :ON_VOL_ENTRY 1 activate t1 ) :ON_VOL_EXIT 0 deactivate t1 ) )' \
  'Wind w1 0 0 0 0 0 0 nil ( :radii 5 5 5 :tgt_speed 100 :rel_accel 3 :base_accel 1 )' \
  'Netcntl n1 0 0 0 0 0 0 nil ( :safety ) ' | seed volumes kinds.dat 000
# The moving structure's parameter blocks, by the class byte: 0 Door, 1
# MorpDoor, 2 F_door, 3 Fan, 4 MovWall, 5 Switch, 6 Pickup.
printf ':anims door.lst :autoclose 2.0 :open_on_hit :state 1 ' | seed structure_objects door 000
printf ':open_shape door_open.fsd :open_time 50 :single_slide :state 3 ' | seed structure_objects morpdoor 001
printf ':open_speed 100 :sym warp :val 5 :open_hit 30 :b_hit 7 :invincible 0 ' | seed structure_objects fdoor 002
printf ':rot_speed 500 :tgt_speed 20 :radii 10 10 10 :shatter ' | seed structure_objects fan 003
printf ':cycles_back :rots 0 90 0 0 0 0 :curpoint 1 :pathtime 30 :path 0 0 0 100 10 0 0 100 )' |
  seed structure_objects movwall 004
printf ':inactive_shape swoff.fsd ( :ON_ACTIVATE 0 toggle door1 ) ' | seed structure_objects switch 005
printf ':pickup strength_pickup 2000 0 :hide_time 100 :countdown 40 ' | seed structure_objects pickup 006
# The special robots' and emplacements' parameter blocks, by the class byte: 0
# Keybot, 1 DroidGen, 3 Tracker, 4 Brain, 5 Sled, 6 Stillbot.
printf ':action strength_pickup 500 0 :activation_dist 40960 :num_rand_dirs 4 :dir 0 0 4096 ' | seed special_objects fleeing 000
printf ':enemies_per_burst 2 :time_between_enemies 3 :max_bursts 2 :first_release 1 :stand_offset 1 :rotating_stand stand.fsd ' |
  seed special_objects generator 001
printf ':predictive_tracking :fire_delay 1.5 :range 100 :launch_speed 60 :dead tracker_dead.fsd 200 :dead_life 4 ' |
  seed special_objects tracker 003
printf ':activates_on_sight 1 :damage 20 ' | seed special_objects sighted 004
printf ':patrols :patrol_rand 20 5 20 ' | seed special_objects patrol 005
printf ':strength 200 ' | seed special_objects stationary 006
# The weapon files: 0 projectile kinds, 1 blasts, 2 deliveries.
seed weapon_files weaps.dat 000 <"$d/weaps.dat"
seed weapon_files blast.dat 001 <"$d/blast.dat"
seed weapon_files delivery.dat 002 <"$d/delivery.dat"
# The robots' data: 0 coefficients, 1 pickup tables, 2 a robnav file.
seed robot_data roco.dat 000 <"$d/roco.dat"
seed robot_data pickups.dat 001 <"$d/pickups.dat"
printf '# nodes\nROBNEW rng0 10.5 0 -20 6 1\nROBNAV hall 2 rng0 door\nROBNAV rng0 1 hall\n' | seed robot_data level.dan 002

# Room blocks (0): the parameter blocks of the demo levels' rooms, one a line.
for lvl in demo1 demo3; do
  grep '^Room ' "$d/$lvl.dat" | sed 's/^[^(]*//' | seed rooms "$lvl.blocks" 000
done

# The game's network records (netgame): records back to back, each a type
# byte (type - 10), a 16-bit length and the record behind its type word.
# netrec type length: the head of one; le32 v: a 32-bit word; zeros n.
netrec() { printf "\\$(printf %03o $(($1 - 10)))\\$(printf %03o $(($2 & 255)))\\$(printf %03o $(($2 >> 8)))"; }
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $(($1 >> 24)))"; }
zeros() { head -c "$1" /dev/zero; }
# A craft created, moved, hit and removed.
{
  netrec 10 145; le32 0; le32 7; zeros 24; le32 4096; zeros 12; le32 4096; zeros 12; le32 4096; zeros 52; le32 1; zeros 21
  netrec 11 42; le32 0; le32 7; le32 1000; zeros 30
  netrec 15 16; le32 0; le32 1; le32 7; le32 50
  netrec 12 8; le32 0; le32 7
} | seed netgame craft
# A pickup with its message, then taken and killed.
{
  netrec 10 185; le32 0; le32 9; zeros 104; le32 32; zeros 9; le32 4; zeros 4; printf '\225\000'; zeros 10
  printf 'strength_pickup'; zeros 17; le32 500; le32 0
  netrec 19 4; le32 2
  netrec 23 8; le32 0; le32 2
} | seed netgame pickup
# An update batch of two updates and a text line.
{
  netrec 20 144; printf '\003\000'; for o in 3 4; do le32 11; le32 0; le32 "$o"; zeros 34; done
  le32 22; le32 0; printf '\001\000hello'; zeros 35
} | seed netgame batch
# The host's receive path takes the same records.
cp "$c"/netgame/* "$c/netgame_host/"
# A hit on the host's flag (its id 3 there), then a create of a black hole
# and one of a telebomb far larger than their weapons make them.
{
  netrec 15 16; le32 0; le32 3; le32 0; le32 1
  netrec 10 165; le32 0; le32 8; zeros 24; le32 4096; zeros 12; le32 4096; zeros 12; le32 4096; zeros 52
  le32 0; printf '\000\100\000\000\000'; zeros 12; printf '\225\000'; zeros 2; le32 0; le32 51200; le32 1500; le32 716800; le32 68
  netrec 10 165; le32 0; le32 9; zeros 24; le32 4096; zeros 12; le32 4096; zeros 12; le32 4096; zeros 52
  le32 0; printf '\000\100\000\000\000'; zeros 12; printf '\225\000'; zeros 2; le32 1; le32 5120; le32 60000; le32 16777216; le32 0
} | seed netgame_host forged_flag_hit_and_volumes
# Records the host only passes on (the selector's addressee: 15 x 1 the host,
# 2 the first fair player, 3 the second): the peer's craft created, a hit on
# the first fair player's craft (its id 5 there), a kill of the second's, a
# game state to the first, a black hole near the peer's craft to the second,
# and an update packed as a queue buffer for all.
netrec_to() { printf "\\$(printf %03o $(($1 - 10 + 15 * $3)))\\$(printf %03o $(($2 & 255)))\\$(printf %03o $(($2 >> 8)))"; }
{
  netrec 10 145; le32 0; le32 7; zeros 24; le32 4096; zeros 12; le32 4096; zeros 12; le32 4096; zeros 52; le32 1; zeros 21
  netrec_to 15 16 2; le32 0; le32 5; le32 7; le32 200
  netrec_to 23 8 3; le32 0; le32 5
  netrec_to 21 164 2; le32 0; zeros 160
  netrec_to 10 165 3; le32 0; le32 8; zeros 24; le32 4096; zeros 12; le32 4096; zeros 12; le32 4096; zeros 52
  le32 0; printf '\000\100\000\000\000'; zeros 12; printf '\225\000'; zeros 2; le32 0; le32 51200; le32 1500; le32 179200; le32 17
  printf '\171\052\000'; le32 0; le32 7; le32 2000; zeros 30
} | seed netgame_host relayed_to_fair_players
