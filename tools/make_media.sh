#!/usr/bin/env bash
# Makes the demo films and CD music with ffmpeg's own generators, so nothing in
# them comes from elsewhere. The outputs are committed (they are small); run this
# again only to change them: tools/make_media.sh [data folder]
#
# Films are WebM (VP8 video, Vorbis mono sound) under the ".rpl" names the game
# plays; the decoder goes by content, not extension. Music tracks start at
# track 2, as on a disc whose first track holds data.
set -eu
data=${1:-"$(cd "$(dirname "$0")/.." && pwd)/data"}
mkdir -p "$data/video/d" "$data/video/f" "$data/music"
# One thread for the filters and encoders: how they split the work would
# otherwise change the bytes with the machine's number of cores.
ff() { ffmpeg -hide_banner -loglevel error -y -filter_threads 1 -bitexact "$@"; }
# Before an output: no random stream numbers, ids or encoder versions in it,
# so that a second run makes the same bytes.
same=(-threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# film name, seconds, video source, title (none when empty), tone expression,
# size (320x240 when not given; a 320 by 240 film is shown doubled), video bit
# rate (120k when not given), and the filters of the film's look put after
# its source (none when empty). A film fades out to black unless its look
# ends in "hold": then its last frame stays as it is, for the game to keep on
# the screen behind text drawn over it.
film() {
  local name=$1 secs=$2 source=$3 title=$4 tone=$5 size=${6:-320x240} rate=${7:-120k} look=${8:-}
  local text="" fontsize=28 border=2 end=",fade=out:st=$((secs - 1)):d=1"
  [ "${size%x*}" -ge 640 ] && fontsize=56 border=4  # the title as large as on a doubled film
  if [ -f "$font" ] && [ -n "$title" ]; then
    text=",drawtext=fontfile=$font:text='$title':fontsize=$fontsize:fontcolor=white:borderw=$border:x=(w-text_w)/2:y=(h-text_h)/2"
  fi
  case $look in
  *hold) look=${look%hold} end="" ;;
  esac
  ff -f lavfi -i "$source:size=$size:rate=15,${look}format=yuv420p$text,fade=in:0:8$end" \
     -f lavfi -i "aevalsrc='$tone':sample_rate=22050:duration=$secs,afade=in:d=0.5,afade=out:st=$((secs - 1)):d=1" \
     -t "$secs" -c:v libvpx -b:v "$rate" -auto-alt-ref 0 -c:a libvorbis -q:a 0 -ac 1 \
     "${same[@]}" -f webm "$data/video/$name"
}

film logoqmb.rpl 3 "mandelbrot=maxiter=200:start_scale=2.5:end_scale=0.4" "KORVASTEL" \
     "0.3*sin(2*PI*(110+40*t)*t)"
# the studio's mark, between the two logos
film zbx.rpl 3 "gradients=seed=1:n=3:speed=0.02:c0=#102040:c1=#4080c0:c2=#000010" "ZBX" \
     "0.25*sin(2*PI*165*t)*exp(-1.5*t)+0.15*sin(2*PI*330*t)*exp(-3*t)"
film int.rpl 4 "cellauto=rule=110:full=0:seed=1" "The Episode Begins" \
     "0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*2*t))"
# the introduction in German and French, sought first in the language's subfolder
film d/int.rpl 4 "cellauto=rule=110:full=0:seed=1" "Die Episode beginnt" \
     "0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*2*t))"
film f/int.rpl 4 "cellauto=rule=110:full=0:seed=1" "Première mission" \
     "0.25*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*2*t))"
# level 2's briefing: the reactor's glow under the typed mission lines (in
# the player's language) and the episode's caption, both green: the glow is
# kept dark and held at its end, so that the lines typed after the film's
# last frame still stand out on it; at 640 by 480 for screens of that width
# and more ("rea640.rpl", sought first by its sized name)
glow="colorchannelmixer=rr=0.3:gg=0.12:bb=0.3,hold"
film reactor.rpl 4 "mandelbrot=maxiter=60:start_scale=3:end_scale=1.5:inner=period" "" \
     "0.2*sin(2*PI*55*t)*(0.7+0.3*sin(2*PI*3*t))" 320x240 120k "$glow"
film rea640.rpl 4 "mandelbrot=maxiter=60:start_scale=3:end_scale=1.5:inner=period" "" \
     "0.2*sin(2*PI*55*t)*(0.7+0.3*sin(2*PI*3*t))" 640x480 120k "$glow"
# the closing logo of the start, after the introduction
film logokorv.rpl 3 "life=mold=25:ratio=0.1:seed=2:death_color=#100800:life_color=#ffa020" "K O R V A S T E L" \
     "0.2*sin(2*PI*(440-110*t)*t)+0.1*sin(2*PI*110*t)"
film korvafin.rpl 3 "life=mold=10:ratio=0.2:seed=1:death_color=#203040:life_color=#40c0ff" "Episode Complete" \
     "0.25*sin(2*PI*330*t)+0.15*sin(2*PI*440*t)"
# the end of the episode, made at the size it is shown: its fine carpet,
# doubled from 320 by 240 at 120 kb/s, came out in blocks
film outro.rpl 3 "sierpinski=seed=1:type=carpet:jump=10" "Thanks for Playing" \
     "0.25*sin(2*PI*(440-60*t)*t)" 640x480 600k

# track number, seconds, expression
track() {
  ff -f lavfi -i "aevalsrc='$3':sample_rate=22050:duration=$2,afade=in:d=0.5,afade=out:st=$(($2 - 2)):d=2" \
     -c:a libvorbis -q:a 0 -ac 1 "${same[@]}" "$data/music/track$1.ogg"
}

# front end: a slow arpeggio; levels: a pulse and a drone
track 02 10 "0.2*sin(2*PI*(220*pow(2,floor(mod(t*2,4))/4))*t)"
track 03 10 "0.2*sin(2*PI*110*t)*(0.5+0.5*lt(mod(t,0.5),0.25))+0.1*sin(2*PI*165*t)"
track 04 10 "0.15*sin(2*PI*82.4*t)+0.1*sin(2*PI*123.5*t)*(0.5+0.5*sin(2*PI*0.25*t))"
