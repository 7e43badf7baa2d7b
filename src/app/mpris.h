// The player on the session bus as an MPRIS2 media player (org.mpris.MediaPlayer2.tunelark; a
// further instance adds ".instance<pid>"), so that desktops, their media keys and other
// programs can drive it. Each call runs the same command as its key, with the same spoken text.
// Rate is the playing speed (tempo x rate); setting it changes the tempo.
// GUI thread: calls arrive through the toolkit's main loop.
#pragma once

namespace tl {

// Joins the session bus (nothing happens without one).
void mpris_start();
void mpris_stop();
// Compares what plays with what the bus was told last and sends PropertiesChanged (status,
// metadata, volume, shuffle, rate) and Seeked (a position jump) where it changed. The status timer
// calls it.
void mpris_refresh();

}  // namespace tl
