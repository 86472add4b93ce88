# The browser game (filled in below).
