"""Committed form of a binary table: NAME.tar.xz holding the single member NAME.bin.

The archive is written with fixed metadata (no time stamps, owners or modes from the machine) and
a fixed compression preset, so the same table always gives the same bytes. The build unpacks it
(cmake/EmbedData.cmake)."""
import io
import lzma
import tarfile

XZ_PRESET = 6


def tar_xz(member_name, data):
    info = tarfile.TarInfo(member_name)
    info.size = len(data)
    info.mtime = 0
    info.mode = 0o644
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar.addfile(info, io.BytesIO(data))
    return lzma.compress(buf.getvalue(), format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, preset=XZ_PRESET)


def tar_member(archive_bytes):
    """The single member's bytes of an archive written by tar_xz, or None if unreadable."""
    try:
        with tarfile.open(fileobj=io.BytesIO(lzma.decompress(archive_bytes)), mode="r:") as tar:
            members = tar.getmembers()
            if len(members) != 1:
                return None
            return tar.extractfile(members[0]).read()
    except (lzma.LZMAError, tarfile.TarError, EOFError):
        return None
