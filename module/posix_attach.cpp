// placeholder: process attach and detach glue is being written
