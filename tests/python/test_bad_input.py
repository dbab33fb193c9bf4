"""The bad-input table (tests/support/bad_inputs.txt) run against the Python package: read_datalog,
read_limits, convert and records give the answer of stdfconv and the load functions per input."""
import gzip
import lzma
import warnings
import zipfile
from pathlib import Path

import pytest

import vantu

TABLE = Path(__file__).resolve().parents[1] / "support" / "bad_inputs.txt"


def _content(cell):
    if cell.startswith("hex:"):
        return bytes.fromhex(cell[4:])
    if cell.startswith("text:"):
        return cell[5:].replace("\\n", "\n").encode()
    return b""


def _rows():
    rows = []
    for line in TABLE.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        name, packing, content, answer = (cell.strip() for cell in line.split("|"))
        rows.append(pytest.param(name, packing, _content(content), answer, id=name))
    return rows


def _make(folder, name, packing, content):
    path = folder / name
    if packing == "dir":
        path.mkdir()
    elif packing == "gzip":
        path.write_bytes(gzip.compress(content))
    elif packing == "xz":
        path.write_bytes(lzma.compress(content))
    elif packing.startswith("zip:"):
        with zipfile.ZipFile(path, "w") as z:
            z.writestr(packing[4:], content)
    else:
        path.write_bytes(content)
    return path


@pytest.mark.parametrize("name,packing,content,answer", _rows())
def test_every_host_call_gives_the_answer_of_the_table(tmp_path, name, packing, content, answer):
    path = _make(tmp_path, name, packing, content)
    output = tmp_path / "out.csv"
    calls = {
        "read_datalog": lambda: vantu.read_datalog(path),
        "read_limits": lambda: vantu.read_limits(path),
        "convert": lambda: vantu.convert(path, output),
    }
    if answer.startswith("refused: "):
        line = f"{path} is not an STDF V4 file: {answer[len('refused: '):]}"
        calls["records"] = lambda: vantu.records(path)
        for call_name, call in calls.items():
            with pytest.raises(vantu.StdfError) as caught:
                call()
            assert str(caught.value) == line, call_name
            assert caught.value.path == str(path), call_name
        assert not output.exists() and not Path(str(output) + ".tmp").exists()
        if packing != "dir":
            with pytest.raises(vantu.StdfError, match="<bytes> is not an STDF V4 file"):
                vantu.read_datalog(path.read_bytes())
    else:
        for call_name, call in calls.items():
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                call()
            assert [str(w.message) for w in caught if w.category is vantu.StdfWarning] == \
                [f"{path} holds no parts"], call_name
        assert output.exists()
        with pytest.warns(vantu.StdfWarning):
            assert len(vantu.read_datalog(path)) == 0
