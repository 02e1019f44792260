# Rscript raster-image.R SAMPLES OUT.eps CHANNELS COLORMODEL ANGLE: paints the 24 x 16
# image whose 8-bit samples (rows top down, 1 or 3 channels) are in
# SAMPLES with rasterImage, turned by ANGLE degrees, on a postscript() device
# the size of the image.
args <- commandArgs(TRUE)
con <- file(args[1], "rb"); w <- 24; h <- 16; ch <- as.integer(args[3])
v <- readBin(con, "integer", n = w * h * ch, size = 1, signed = FALSE); close(con)
a <- array(v / 255, dim = c(ch, w, h))
img <- if (ch == 3) rgb(a[1,,], a[2,,], a[3,,]) else gray(a[1,,])
m <- matrix(img, nrow = h, ncol = w, byrow = TRUE)
postscript(args[2], onefile = FALSE, horizontal = FALSE, paper = "special", width = w / 72, height = h / 72,
           colormodel = args[4])
par(mar = c(0, 0, 0, 0)); plot.new(); plot.window(c(0, 1), c(0, 1), xaxs = "i", yaxs = "i")
rasterImage(as.raster(m), 0, 0, 1, 1, angle = as.numeric(args[5]), interpolate = FALSE)
invisible(dev.off())
