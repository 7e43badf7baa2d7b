[Playlist]
FILE1="quoted path.mp3"
File3=skipped.mp3
File1=second.mp3
