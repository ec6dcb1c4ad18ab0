"""How numbers and strings are written into messages and reprs."""
import pytest
from support import load_testing_module

t = load_testing_module()

INF = float("inf")
NAN = float("nan")


@pytest.mark.parametrize(
    "x, text",
    [
        (0.5, "0.5"),
        (2.0, "2"),
        (-1.0, "-1"),
        (1e-5, "0.00001"),
        (2.5e8, "250000000"),
        (0.0, "0"),
        (-0.0, "-0"),
        (NAN, "NaN"),
        (INF, "inf"),
        (-INF, "-inf"),
        (0.1 + 0.2, "0.30000000000000004"),
        (1e-7, "0.0000001"),
        (2e7, "20000000"),
        (123.456, "123.456"),
        (-0.00125, "-0.00125"),
        (5e-324, "0." + "0" * 323 + "5"),
        (1.7976931348623157e308, "17976931348623157" + "0" * 292),
    ],
)
def test_format_float(x, text):
    assert t.format_float(x) == text


@pytest.mark.parametrize("x", [0.1 + 0.2, 1 / 3, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 6.02214076e23])
def test_format_float_reads_back(x):
    text = t.format_float(x)
    assert "e" not in text and float(text) == x


@pytest.mark.parametrize(
    "x, text",
    [
        (1.0, "1.0"),
        (0.0, "0.0"),
        (-0.0, "-0.0"),
        (0.5, "0.5"),
        (1e-4, "0.0001"),
        (1e-5, "1e-5"),
        (-2.5e-7, "-2.5e-7"),
        (2.5e20, "2.5e20"),
        (1e16, "1e16"),
        (9999999999999998.0, "9999999999999998.0"),
        (NAN, "NaN"),
        (-INF, "-inf"),
    ],
)
def test_format_float_list_item(x, text):
    assert t.format_float_list_item(x) == text


@pytest.mark.parametrize(
    "x, text",
    [
        (2.5e-5, "2.500e-5"),
        (1.0, "1.000e0"),
        (-1234.5678, "-1.235e3"),
        (0.0, "0.000e0"),
        (6.02214076e23, "6.022e23"),
        (NAN, "NaN"),
        (INF, "inf"),
    ],
)
def test_format_sci3(x, text):
    assert t.format_sci3(x) == text


@pytest.mark.parametrize(
    "x, decimals, text",
    [
        (8.41666, 3, "8.417"),
        (2.0, 3, "2.000"),
        (1e6, 1, "1000000.0"),
        (12.5, 0, "12"),
        (NAN, 3, "NaN"),
    ],
)
def test_format_fixed(x, decimals, text):
    assert t.format_fixed(x, decimals) == text


@pytest.mark.parametrize(
    "text, quoted",
    [
        ("ap", '"ap"'),
        ('a"b', '"a\\"b"'),
        ("a\\b", '"a\\\\b"'),
        ("line\nnext\ttab\r", '"line\\nnext\\ttab\\r"'),
        ("nul\0", '"nul\\0"'),
        ("\x01\x1f\x7f", '"\\u{1}\\u{1f}\\u{7f}"'),
        ("\u0085", '"\\u{85}"'),  # a C1 control character
        ("caf\u00e9 \u2603", '"caf\u00e9 \u2603"'),  # printable non-ASCII stays as it is
        ("", '""'),
    ],
)
def test_quote_string(text, quoted):
    assert t.quote_string(text) == quoted
