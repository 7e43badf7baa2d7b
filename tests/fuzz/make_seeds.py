#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Seeds have the shapes real inputs have: heads of files made with ffmpeg (Ogg Vorbis, Opus,
FLAC, FLAC in Ogg, MP3 with ID3v2.3/2.4 tags and chapters) and hand-written bytes for what
ffmpeg does not write. Files the fuzzer found (crash-*, named after what they broke) are kept
by hand and never rewritten here. Run it again after changing a seed; it needs ffmpeg.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def ffmpeg(args, out):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args + [out], check=True)
    with open(out, "rb") as f:
        return f.read()


# ---- playlists ------------------------------------------------------------------------------
def playlists():
    put("playlist_file", "extm3u.m3u", "#EXTM3U\n#EXTINF:123,Artist - Title\nmusic/a.mp3\n  b.ogg  \nhttp://example.com/live\n")
    put("playlist_file", "bom_crlf.m3u8", b"\xef\xbb\xbf#EXTM3U\r\n..\\Music\\Caf\xc3\xa9.flac\r\n\r\nC:\\x.mp3\r\n")
    put("playlist_file", "cp1252.m3u", b"Se\xf1or \x93quoted\x94.mp3\nnul\x00after.mp3\n\t# not a comment.mp3\n")
    put("playlist_file", "long_line.m3u", "x" * 5000 + "\n" + "file:///tmp/a%20b.mp3\n")
    put("playlist_file", "playlist.pls",
        "[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=10\nfile2=http://x/y\nNumberOfEntries=2\nVersion=2\n")
    put("playlist_file", "gap.pls", "[Playlist]\r\nFILE1=\"quoted path.mp3\"\r\nFile3=skipped.mp3\r\nFile1=second.mp3\r\n")


# ---- INI ------------------------------------------------------------------------------------
def ini():
    put("ini_file", "settings.ini",
        "; Tunelark settings\n[Playback]\nVolume=80\nTempo = -12abc\nDevice=\"  No sound  \"\n\n"
        "[Speech]\nTrackChange=1\n# comment\nname='quoted'\n[Playlist]\nTrack0=/music/a.mp3\nTrack1=b.ogg\n")
    put("ini_file", "utf8_bom_crlf.ini", b"\xef\xbb\xbf[S\xc3\xa9ction]\r\nk\xc3\xa9y=v\xc3\xa4lue\r\nlast=1")
    put("ini_file", "utf16le.ini", b"\xff\xfe" + "[State]\r\nCurrentTrack=2\r\n".encode("utf-16-le"))
    put("ini_file", "odd_lines.ini", b"[unclosed\n=novalue\n[ a ]\nk\n k2 = \"\n[a]\nk=\xe9t\xe9\n")


# ---- ID3 ------------------------------------------------------------------------------------
def syncsafe(v):
    return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])


def frame(fid, data, major, flags=0):
    size = syncsafe(len(data)) if major >= 4 else struct.pack(">I", len(data))
    return fid.encode() + size + bytes([0, flags]) + data


def tag(frames, major, flags=0, ext=b""):
    body = ext + b"".join(frames)
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body


def id3v1(title, genre):
    return b"TAG" + title.ljust(30, b"\0") + b"Artist".ljust(30, b"\0") + b"Album".ljust(30, b"\0") + b"1999" + \
        b"comment".ljust(28, b"\0") + b"\0\x05" + bytes([genre])


def id3_from_file(data):
    size = ((data[6] & 0x7F) << 21) | ((data[7] & 0x7F) << 14) | ((data[8] & 0x7F) << 7) | (data[9] & 0x7F)
    return data[:10 + size]


def id3(tmp):
    meta = os.path.join(tmp, "chapters.txt")
    with open(meta, "w") as f:
        f.write(";FFMETADATA1\ntitle=Book\nartist=Reader\ngenre=(17)\ncomment=Said\n\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Caf\u00e9\n")
    for version in (3, 4):
        mp3 = ffmpeg(["-f", "lavfi", "-i", "sine=d=0.1", "-i", meta, "-map_metadata", "1", "-map_chapters", "1",
                      "-id3v2_version", str(version), "-c:a", "libmp3lame"], os.path.join(tmp, "t.mp3"))
        put("id3v2", "ffmpeg_v2%d_chapters.id3" % version, id3_from_file(mp3))
    # v2.3, unsynchronised, with an extended header; UTF-16 text and an iTunes comment first.
    frames3 = [frame("TIT2", b"\x01\xff\xfeT\0i\0\xff\0", 3),
               frame("COMM", b"\x00engiTunNORM\x00 0000\x00", 3),
               frame("COMM", b"\x03eng\x00user comment", 3),
               frame("TCON", b"\x00(17)", 3)]
    body = b"".join(frames3)
    unsync = bytearray()
    for i, b in enumerate(body):
        unsync.append(b)
        if b == 0xFF and (i + 1 == len(body) or body[i + 1] >= 0xE0 or body[i + 1] == 0):
            unsync.append(0)
    ext = struct.pack(">I", 6) + b"\0\0" + struct.pack(">I", 0)
    put("id3v2", "v23_unsync_ext.id3", b"ID3\x03\x00\xc0" + syncsafe(len(ext) + len(unsync)) + ext + bytes(unsync))
    # v2.4: a data length indicator and per-frame unsynchronisation; then an ID3v1.1 block.
    chap = b"ch1\0" + struct.pack(">IIII", 1500, 2500, 0xFFFFFFFF, 0xFFFFFFFF) + frame("TIT2", b"\x02\0X", 4)
    v24 = tag([frame("TPE1", b"\x00\0\0\0\x05\x03Band", 4, flags=0x01), frame("CHAP", chap, 4),
               frame("TRCK", b"\x003/9", 4, flags=0x02)], 4)
    put("id3v2", "v24_dli_v1.id3", v24 + id3v1(b"Old title", 17))
    # Frames shorter than their fixed fields.
    put("id3v2", "short_frames.id3", tag([frame("COMM", b"\x01en", 3), frame("TIT2", b"\x01", 3),
                                          frame("CHAP", b"c\0\0\0", 3), frame("TCON", b"\x00(", 3)], 3))


# ---- Vorbis comments ------------------------------------------------------------------------
def comment_block(entries, vendor=b"vendor"):
    out = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(entries))
    for e in entries:
        out += struct.pack("<I", len(e)) + e
    return out


def ogg_page(serial, seq, packets, flags=0):
    lacing, body = bytearray(), b""
    for p in packets:
        n = len(p)
        while n >= 255:
            lacing.append(255)
            n -= 255
        lacing.append(n)
        body += p
    return b"OggS\0" + bytes([flags]) + struct.pack("<qIII", 0, serial, seq, 0) + bytes([len(lacing)]) + bytes(lacing) + body


def vorbis(tmp):
    tags = ["-metadata", "TITLE=Caf\u00e9", "-metadata", "CHAPTER001=00:00:00.000",
            "-metadata", "CHAPTER002=00:00:00.05", "-metadata", "CHAPTER002NAME=Half"]
    for name, codec in (("vorbis.ogg", "libvorbis"), ("opus.opus", "libopus"), ("flac.flac", "flac"), ("flac_in_ogg.oga", "flac")):
        data = ffmpeg(["-f", "lavfi", "-i", "sine=d=0.05"] + tags + ["-c:a", codec], os.path.join(tmp, name))
        put("vorbis_comments", name, data[:6000])
    put("vorbis_comments", "bare_block.bin", comment_block([b"ARTIST=Someone", b"CHAPTER1=1:02:03.5", b"CHAPTER1NAME=One",
                                                            b"METADATA_BLOCK_PICTURE=AAAA", b"no equals sign"]))
    first = b"\x7fFLAC\x01\x00\x00\x01fLaC" + b"\0" * 38
    put("vorbis_comments", "ogg_two_streams.ogg",
        ogg_page(1, 0, [first], 2) + ogg_page(2, 0, [b"\x01vorbis"], 2) +
        ogg_page(1, 1, [b"\x84\0\0\x1e" + comment_block([b"CHAPTER001=0"])]))


# ---- loudness tags --------------------------------------------------------------------------
def loudness(tmp):
    put("loudness_tags", "replaygain_lines.txt", "REPLAYGAIN_TRACK_GAIN=-6.50 dB\nREPLAYGAIN_ALBUM_GAIN=+1.2 dB\n"
        "REPLAYGAIN_TRACK_PEAK=0.988547\nREPLAYGAIN_ALBUM_PEAK=1.2\n")
    put("loudness_tags", "r128_lines.txt", "R128_TRACK_GAIN=-1280\nR128_ALBUM_GAIN=32767\nREPLAYGAIN_TRACK_GAIN=garbage dB\n")
    data = ffmpeg(["-f", "lavfi", "-i", "sine=d=0.05", "-metadata", "replaygain_track_gain=-6.5 dB",
                   "-metadata", "REPLAYGAIN_ALBUM_PEAK=0.5", "-c:a", "libmp3lame"], os.path.join(tmp, "gain.mp3"))
    put("loudness_tags", "id3v2_txxx.mp3", data[:400])
    data = ffmpeg(["-f", "lavfi", "-i", "sine=d=0.05", "-metadata", "R128_TRACK_GAIN=-512", "-c:a", "libopus"],
                  os.path.join(tmp, "gain.opus"))
    put("loudness_tags", "opus_head.opus", data[:200])


# ---- ICY ------------------------------------------------------------------------------------
def icy():
    put("icy_metadata", "stream_title.txt", "StreamTitle='Artist - Title';StreamUrl='http://example.com/';")
    put("icy_metadata", "text_marker.txt", "StreamTitle='Band - text=\"Song\" song_spot=\"M\"';")
    put("icy_metadata", "title_artist.txt", "StreamTitle=\"title=\"Song\" artist=\"Band\"\";")
    put("icy_metadata", "headers.txt", "icy-name:Radio Caf\u00e9\r\nicy-genre: Jazz\r\nicy-br:128\r\nicy-metaint:16000\r\n")
    put("icy_metadata", "unterminated.txt", "StreamTitle='no end")


# ---- speech log -----------------------------------------------------------------------------
def speech():
    put("speech_log", "lines.txt", "Playing\r\nTitle\nnext\rlast")
    put("speech_log", "utf8.txt", "Caf\u00e9 \u2014 \u00e9t\u00e9\n")


# ---- whole media files ----------------------------------------------------------------------
def wav(channels, rate, frames):
    data = b"".join(struct.pack("<h", (f * 37 + c * 101) % 2000) for f in range(frames) for c in range(channels))
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def media(tmp):
    tone = ["-f", "lavfi", "-i", "sine=f=440:r=8000:d=0.1", "-ac", "1", "-metadata", "title=T", "-metadata", "artist=A"]
    put("media_file", "tagged.mp3", ffmpeg(tone + ["-c:a", "libmp3lame", "-b:a", "8k", "-id3v2_version", "3",
                                                   "-write_id3v1", "1", "-write_apetag", "1"], os.path.join(tmp, "t.mp3")))
    put("media_file", "vorbis.ogg", ffmpeg(tone + ["-c:a", "libvorbis"], os.path.join(tmp, "t.ogg")))
    put("media_file", "opus.opus", ffmpeg(tone + ["-c:a", "libopus", "-b:a", "6k"], os.path.join(tmp, "t.opus")))
    put("media_file", "aac.m4a", ffmpeg(tone + ["-c:a", "aac", "-b:a", "8k", "-movflags", "+faststart"], os.path.join(tmp, "t.m4a")))
    put("media_file", "mono.wav", wav(1, 8000, 400))
    smf = (b"MThd\0\0\0\6\0\0\0\1\1\xe0" + b"MTrk\0\0\0\x10" +
           b"\0\xc0\0" + b"\0\x90\x3c\x64" + b"\x83\x60\x80\x3c\0" + b"\0\xff\x2f\0")
    put("media_file", "song.mid", smf)
    data = b"data" + struct.pack("<I", len(smf)) + smf
    put("media_file", "song.rmi", b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data)


# ---- update releases and pasted file lists ---------------------------------------------------
def updates():
    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "update", "fixtures", "releases.json")
    with open(fixture, "rb") as f:
        pretty = f.read()
    put("update_releases", "releases_pretty.json", pretty)
    import json
    put("update_releases", "releases_compact.json", json.dumps(json.loads(pretty), separators=(",", ":")))
    put("update_releases", "error.json", '{"message":"API rate limit exceeded","documentation_url":"x"}')
    put("update_releases", "odd_types.json", '[{"draft":"no","prerelease":null,"tag_name":5,"body":["x"],"assets":{}},'
        '{"tag_name":"v1.2.3","body":"**Version:** 1.2.3.4.5 commit abcdef0","assets":[{"name":1},{"name":"a.deb","browser_download_url":"u"}]}]')
    put("uri_list", "nautilus.txt", "file:///home/u/Music/My%20Album/01%20Intro.mp3\r\nfile:///home/u/Music/cover.jpg\r\n")
    put("uri_list", "comments.txt", "# copied\r\nfile://localhost/tmp/a.ogg\nfile://host/x\nfile:///bad%zz\nhttp://x/y\n")


def archive(mode, members):
    """A tar archive in memory: members are (name, kind, data or link target)."""
    import io
    import tarfile
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode, format=tarfile.GNU_FORMAT) as t:
        for name, kind, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            info.type = kind
            info.mode = 0o755 if kind in (tarfile.REGTYPE, tarfile.DIRTYPE) else 0o644
            if kind == tarfile.REGTYPE:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            else:
                info.linkname = data.decode() if data else ""
                t.addfile(info)
    return buf.getvalue()


def archives():
    import tarfile
    top = "tunelark-1.0.15-x86_64/"
    release = [(top, tarfile.DIRTYPE, b""), (top + "tunelark", tarfile.REGTYPE, b"#!/bin/sh\necho new\n"),
               (top + "docs/", tarfile.DIRTYPE, b""), (top + "docs/readme.txt", tarfile.REGTYPE, b"readme\n"),
               (top + "lib/", tarfile.DIRTYPE, b""), (top + "lib/libx.so.1", tarfile.REGTYPE, b"\x7fELF"),
               (top + "lib/libx.so", tarfile.SYMTYPE, b"libx.so.1"), (top + "tunelark-cli", tarfile.LNKTYPE,
                                                                     (top + "tunelark").encode())]
    put("update_archive", "release.tar.gz", archive("w:gz", release))
    put("update_archive", "release.tar.xz", archive("w:xz", release))
    put("update_archive", "flat.tar", archive("w", [("tunelark", tarfile.REGTYPE, b"x"), ("./readme.txt", tarfile.REGTYPE, b"y")]))
    put("update_archive", "dotdot.tar", archive("w", [("a/../../escaped", tarfile.REGTYPE, b"x")]))
    put("update_archive", "absolute.tar", archive("w", [("/tmp/escaped", tarfile.REGTYPE, b"x")]))
    put("update_archive", "through_link.tar", archive("w", [("out", tarfile.SYMTYPE, b"/tmp"), ("out/escaped", tarfile.REGTYPE, b"x")]))
    put("update_archive", "hardlink_out.tar", archive("w", [("h", tarfile.LNKTYPE, b"/etc/passwd")]))
    put("update_archive", "device.tar", archive("w", [("null", tarfile.CHRTYPE, b"")]))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        archives()
        playlists()
        ini()
        id3(tmp)
        vorbis(tmp)
        loudness(tmp)
        icy()
        speech()
        media(tmp)
        updates()
    return 0


if __name__ == "__main__":
    sys.exit(main())
