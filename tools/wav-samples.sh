#!/bin/sh
# Prints the samples of a WAV file: its data chunk, nothing else. Two renders
# of the same audio differ elsewhere, as libsndfile stamps the time of
# writing into the PEAK chunk of a float file.
#   wav-samples.sh FILE.wav > FILE.raw
set -eu
exec perl -e '
  open(my $in, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!";
  my $riff;
  read($in, $riff, 12) == 12 && $riff =~ /^RIFF....WAVE/s or die "$ARGV[0]: not a WAV file\n";
  while (read($in, my $header, 8) == 8) {
    my ($id, $size) = unpack("a4V", $header);
    if ($id eq "data") {
      my $data;
      read($in, $data, $size) == $size or die "$ARGV[0]: short data chunk\n";
      binmode STDOUT;
      print $data;
      exit 0;
    }
    seek($in, $size + ($size & 1), 1);
  }
  die "$ARGV[0]: no data chunk\n";
' "$1"
