// placeholder: operating-system services are being written
