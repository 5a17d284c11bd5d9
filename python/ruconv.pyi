"""Russian and Cyrillic text between character sets: conversion, detection of
the character set, repair of text that went through wrong decodings, and the
six code page directions."""

from typing import Literal, Optional, TypedDict, Union

__version__: str

_Bytes = Union[bytes, bytearray, memoryview]

class ConversionError(UnicodeDecodeError):
    """A character the target lacks, or bytes that are no character of the
    source: encoding, object, start, end and reason as UnicodeDecodeError,
    with line and column (from 1) and the character the target lacks."""
    line: int
    column: int
    code_point: Optional[int]

class Error(Exception):
    """A file that was refused; args are (message, status code)."""

class Verdict(TypedDict):
    encoding: Optional[str]
    confidence: float
    language: Optional[str]
    chain: Optional[str]
    kind: Literal["decided", "damaged", "no_letters", "too_few", "unclear", "broken_utf8", "binary"]
    best: Optional[str]

class Repaired:
    """What repair() gives: the bytes and a report."""
    @property
    def data(self) -> bytes: ...
    @property
    def kind(self) -> Literal["no_letters", "right", "repaired", "too_little"]: ...
    @property
    def chain(self) -> Optional[str]: ...
    @property
    def confidence(self) -> float: ...
    @property
    def lines(self) -> int: ...
    @property
    def lines_repaired(self) -> int: ...
    @property
    def lost(self) -> int: ...
    @property
    def unwritable(self) -> int: ...
    def __bytes__(self) -> bytes: ...

_Errors = Literal["strict", "ignore", "translit"]
_Direction = Literal["W_U", "U_W", "W_D", "U_D", "D_U", "D_W"]

def convert(data: _Bytes, from_: str, to: str, errors: _Errors = "strict", bom: bool = False) -> bytes:
    """data in character set from_ converted to to; raises ConversionError
    (errors='strict') or LookupError for an unknown set."""

def detect(data: _Bytes) -> Verdict:
    """Which character set the bytes are in; encoding None on too little evidence."""

def repair(data: _Bytes, to: Optional[str] = None) -> Repaired:
    """Text that went through wrong decodings given back, line by line."""

def recode(data: _Bytes, direction: _Direction) -> bytes:
    """The bytes in one of the six code page directions, byte for byte."""

def convert_file(input: str, output: str, from_: str, to: str, errors: _Errors = "strict",
                 bom: bool = False, replace: bool = False) -> str:
    """A file converted into another safely, as ruconv-cli does; from_ may be 'auto'."""

def repair_file(input: str, output: str, to: Optional[str] = None, replace: bool = False) -> None:
    """As repair(), file to file, safely."""

def recode_file(input: str, output: str, direction: _Direction, replace: bool = False) -> None:
    """As recode(), file to file, safely."""
