# Time per uncached match against the number of categories, fcat and YARA, the package
# mixes (mixed, allow-list, allow-list of distinct applications), log axes.
#   gnuplot -e "data='match_vs_n.dat'; output='match_vs_n.svg'" bench/match_vs_n.gp
# An output name ending in .png gives a PNG instead.
if (output[strlen(output)-3:] eq ".png") {
    set terminal pngcairo size 760,500 font "sans,11"
} else {
    set terminal svg size 760,500 dynamic font "sans,12" noenhanced
}
set output output
set title "Uncached match time per request (fastest repetition)" noenhanced
set logscale xy
set xlabel "categories (N)"
set ylabel "microseconds per request"
set key top left box opaque
set grid
set format x "%.0f"
set format y "%g"
set xrange [70:140000]
plot data using 1:2 with linespoints lw 2 pt 7 lc rgb "#1f5fbf" title "fcat, 1% match", \
     data using 1:3 with linespoints lw 2 pt 5 lc rgb "#1f9f5f" title "fcat, no match", \
     data using 1:4 with linespoints lw 2 pt 6 dt 2 lc rgb "#bf3f1f" title "YARA, 1% match", \
     data using 1:5 with linespoints lw 2 pt 4 dt 2 lc rgb "#bf8f1f" title "YARA, no match", \
     data using 1:6 with linespoints lw 2 pt 9 lc rgb "#5f2fbf" title "fcat, allow-list, 1% match", \
     data using 1:7 with linespoints lw 2 pt 11 lc rgb "#2fafaf" title "fcat, allow-list, no match", \
     data using 1:8 with linespoints lw 2 pt 8 dt 3 lc rgb "#9f1f6f" title "YARA, allow-list, 1% match", \
     data using 1:9 with linespoints lw 2 pt 10 dt 3 lc rgb "#6f6f1f" title "YARA, allow-list, no match", \
     data using 1:10 with linespoints lw 2 pt 13 lc rgb "#df5f9f" title "fcat, distinct apps, 1% match", \
     data using 1:11 with linespoints lw 2 pt 12 lc rgb "#3f3f3f" title "fcat, distinct apps, no match"
