This is not an XML document.
Profile_host=never-read
