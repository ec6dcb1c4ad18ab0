"""tessaro._files: the side file that the writers of a file lock, named beside the file a write lands in."""
import errno
import os

import pytest

from tessaro import _files


@pytest.mark.parametrize(
    "path, lock",
    [
        ("points.json", ".points.json.lock"),
        ("d/points.json", "d/.points.json.lock"),
        ("/srv/d/points.json", "/srv/d/.points.json.lock"),
        ("d/..points", "d/...points.lock"),  # a name that merely starts with dots is a file's
        (b"d/p.json", "d/.p.json.lock"),
    ],
)
def test_the_lock_is_a_hidden_side_file_beside_the_file(path, lock):
    assert _files.lock_path(path) == lock


@pytest.mark.parametrize("path", [".", "..", "/", "d/", "d//", "d/.", "d/..", "/srv/d/"])
def test_a_path_that_names_a_folder_has_no_lock_and_takes_no_write(tmp_path, monkeypatch, path):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "d").mkdir()
    for call in (lambda: _files.lock_path(path), lambda: _files.write_text(path, "[]")):
        with pytest.raises(IsADirectoryError) as info:
            call()
        assert info.value.errno == errno.EISDIR and info.value.filename == path
    assert sorted(os.listdir(tmp_path)) == ["d"] and os.listdir(tmp_path / "d") == []


def test_the_empty_path_has_no_lock_and_takes_no_write(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for call in (lambda: _files.lock_path(""), lambda: _files.write_text("", "[]")):
        with pytest.raises(FileNotFoundError):
            call()
    assert os.listdir(tmp_path) == []


def chain(folder, links, end):
    """folder/link0 -> link1 -> ... -> link{links-1} -> end (relative links): the first link's path."""
    for i in range(links):
        os.symlink(f"link{i + 1}" if i + 1 < links else end, folder / f"link{i}")
    return str(folder / "link0")


@pytest.mark.parametrize("links", [1, 40])  # the kernel follows up to 40 links
def test_links_are_followed_to_the_lock_of_the_file_they_name(tmp_path, links):
    (tmp_path / "data").mkdir()
    first = chain(tmp_path, links, "data/points.json")  # dangling: the write would create it
    assert _files.lock_path(first) == f"{tmp_path}/data/.points.json.lock"
    _files.write_text(first, "[]")
    assert (tmp_path / "data" / "points.json").read_text() == "[]"


@pytest.mark.parametrize("links, end, error", [
    (41, "points.json", errno.ELOOP),  # one more than the kernel follows
    (2, "data/", errno.EISDIR),  # a link to a folder's name
])
def test_links_that_lead_to_no_file_have_no_lock(tmp_path, links, end, error):
    first = chain(tmp_path, links, end)
    with pytest.raises(OSError) as info:
        _files.lock_path(first)
    assert info.value.errno == error
